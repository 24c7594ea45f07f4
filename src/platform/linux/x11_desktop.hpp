#pragma once
#include <memory>
#include <string>

#include "platform/desktop.hpp"

namespace quorvel {

// Desktop connections to the X display named by `display_name` ($DISPLAY when empty): the active
// window from EWMH, idle time from the screen-saver extension, the lock from logind or the
// screen saver.
std::shared_ptr<DesktopConnector> make_x11_desktop_connector(std::string display_name = {});

}  // namespace quorvel
