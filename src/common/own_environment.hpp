#pragma once
// Variables this program sets in its own environment for the libraries it runs (the web engine
// reads them in the processes it starts). The programs it starts for the user must not inherit
// them: a browser or an editor launched from the notch gets the environment the user gave us.
#include <string>
#include <vector>

namespace quorvel {

// Sets `name` to `value` for this process and the helper processes its libraries start, unless
// whoever started us set it already (their value then stays, and goes on to what we launch).
// Call at start, before other threads read the environment.
void set_own_variable(const char* name, const char* value);

// This process's environment ("NAME=value" entries) without the variables set through
// set_own_variable: the environment of every program started for the user.
std::vector<std::string> environment_for_launched_programs();

// The names set through set_own_variable, for launchers that take changes to an environment.
std::vector<std::string> own_variable_names();

}  // namespace quorvel
