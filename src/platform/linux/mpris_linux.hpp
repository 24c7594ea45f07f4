#pragma once
// Media sessions over MPRIS: every org.mpris.MediaPlayer2.* name on the session bus is a session,
// named by that bus name; its source is the part after the prefix ("spotify",
// "firefox.instance_1_42"). Artwork is read from file:// and https:// references.
#include <memory>
#include <string>

#include "platform/media.hpp"

namespace quorvel::linux_impl {

// `bus_address`: the bus to watch; empty for the user's session bus. Connects on first use and
// again after the connection is lost. Each call waits at most a few seconds for a player.
std::shared_ptr<MediaSessions> make_mpris_sessions(std::string bus_address = {});

}  // namespace quorvel::linux_impl
