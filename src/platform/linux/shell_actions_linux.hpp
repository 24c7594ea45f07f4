#pragma once
#include <memory>

#include "platform/shell_actions.hpp"

namespace quorvel {

// Lock and suspend through logind on the system bus, programs by argument vector from the search
// path, the default text editor through the desktop's MIME defaults, and the file manager through
// org.freedesktop.FileManager1 on the session bus.
std::shared_ptr<ShellActions> make_linux_shell_actions();

}  // namespace quorvel
