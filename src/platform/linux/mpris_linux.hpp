#pragma once
// Media sessions over MPRIS: every org.mpris.MediaPlayer2.* name on the session bus is a session,
// named by that bus name; its source is the part after the prefix ("spotify",
// "firefox.instance_1_42"). Artwork is read from file:// and https:// references.
#include <chrono>
#include <memory>
#include <string>

#include "platform/media.hpp"

namespace quorvel::linux_impl {

// `bus_address`: the bus to watch; empty for the user's session bus. Connects on first use and
// again after the connection is lost, in the background: the call that starts connecting waits
// `connect_wait` at most, and until the connection is ready no player is seen; a bus that never
// answers is tried again every few seconds. The players are asked together and each call waits
// `call_wait` at most: a player that does not answer in time is left out of the list until it
// answers again. The current session is the player that most recently started playing
// or was controlled through this adapter (followed through the players' PropertiesChanged
// signals); it stays current while paused.
std::shared_ptr<MediaSessions> make_mpris_sessions(std::string bus_address = {},
                                                  std::chrono::milliseconds connect_wait = std::chrono::milliseconds(300),
                                                  std::chrono::milliseconds call_wait = std::chrono::milliseconds(300));

}  // namespace quorvel::linux_impl
