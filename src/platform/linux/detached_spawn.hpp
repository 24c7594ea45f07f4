#pragma once
// Starting a program for the user that outlives the call: it must hold nothing
// of ours.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvel::linux_impl {

// Starts argv[0] (looked up on the search path) with `argv`, never through a
// shell. The child reads and writes /dev/null, gets no other descriptor of ours
// and leads a session of its own, so it keeps no pipe or terminal of whoever
// started us (a caller waiting for our output's end is never held by it) and no
// signal of our session reaches it. Its environment is ours without the
// variables this program set for its own libraries (common/own_environment.hpp).
// The child's pid, or nullopt when it could not be started. The caller reaps it.
std::optional<pid_t> spawn_detached(const std::vector<std::string>& argv);

// Opens /dev/null for the child's standard streams and makes it a session
// leader; for children that GLib starts (GSpawnChildSetupFunc-compatible,
// async-signal-safe). Their launch context leaves out own_variable_names().
void detach_child_setup(void*);

}  // namespace quorvel::linux_impl
