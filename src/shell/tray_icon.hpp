#pragma once
#include "app/setup.hpp"

namespace quorvel {

// The application's default window icon, the small form of the application icon; the tray shows it.
const IconPixels& default_window_icon();

}  // namespace quorvel
