/*
 * Turns the Dock and PositionMode values into the lowercase names used in JSON, one switch case
 * per enumerator.
 */
#include "app/shared.hpp"

namespace quorvel {

const char* dock_name(Dock dock) {
  switch (dock) {
    case Dock::Top: return "top";
    case Dock::Taskbar: return "taskbar";
    case Dock::Left: return "left";
    case Dock::Right: return "right";
  }
  // A Dock holding none of the four listed values falls through to "top".
  return "top";
}

const char* position_mode_name(PositionMode mode) {
  switch (mode) {
    case PositionMode::Smart: return "smart";
    case PositionMode::Top: return "top";
    case PositionMode::Taskbar: return "taskbar";
    case PositionMode::Left: return "left";
    case PositionMode::Right: return "right";
  }
  // Any unlisted mode value is named "smart".
  return "smart";
}

}  // namespace quorvel
