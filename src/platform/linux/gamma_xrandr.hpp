#pragma once
// Software dimming through the XRandR CRTC gamma ramps. A display is named by the first output
// its CRTC drives, so an output mirrored on several connectors is one display.
#include <memory>
#include <string>

#include "platform/brightness.hpp"

namespace quorvel::linux_impl {

// `display_name` empty: $DISPLAY. Each call uses a short connection of its own.
std::shared_ptr<GammaControl> make_xrandr_gamma(std::string display_name = {});

// Built-in panels by their connector names (eDP, LVDS, DSI).
bool is_internal_output(const std::string& output_name);

}  // namespace quorvel::linux_impl
