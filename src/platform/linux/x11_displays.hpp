#pragma once
#include <memory>
#include <string>

#include "platform/displays.hpp"

namespace quorvel {

// Connections to the X display named by `display_name` ($DISPLAY when empty): monitors from
// XRandR, panels from the dock windows' struts, the pointer from XQueryPointer.
std::shared_ptr<DisplaysConnector> make_x11_displays_connector(std::string display_name = {});

}  // namespace quorvel
