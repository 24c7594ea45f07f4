#pragma once
// Turns the window in front into a ForegroundSample: which executable, how to show it, which
// category it falls in. The desktop and the processes are reached through their ports only.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/desktop.hpp"
#include "platform/processes.hpp"
#include "usage/usage_sessions.hpp"

namespace quorvel {

// What the tracker sees in one tick, taken before it locks the store.
struct TrackerObservation {
  std::int64_t idle_secs = 0;
  std::optional<ForegroundSample> sample;
  // A window is in front that no application can be told from: its time is nobody's.
  bool unknown_window_in_front = false;
  // The notch is in front and the application window in front before it has left the screen
  // (closed, minimised, moved to another virtual desktop): its time ends now.
  bool app_window_left = false;
};

// What the tracker keeps between looks. On X11 a click into the notch makes the notch the active
// window; its time then counts for the window in front before it, but only while that window is
// still on the screen.
struct ForegroundMemory {
  std::uint64_t app_window = 0;  // the last window in front that is not the notch; 0: none known
};

// Naming and classification of one process. `path` is the executable's full path (empty when it
// could not be read), `description` the application's own name for itself, if any.
ForegroundSample classify_foreground_process(std::uint32_t pid, std::string_view path,
                                             const std::optional<std::string>& description);

// The sample of the application in front: nullopt when no window is in front or it cannot be told
// which application it belongs to. A window whose process is unknown is named by its window class
// ("Xmessage" gives the id xmessage, as its executable would). A locked session is reported as the
// lock screen; this program's own window as "quorvel".
std::optional<ForegroundSample> take_foreground_sample(Desktop& desktop, Processes& processes);

// Idle time and the sample; while the notch is in front, whether the window in front before it
// (as `memory` holds it) has left the screen, read afresh each time.
TrackerObservation observe_desktop(Desktop& desktop, Processes& processes, ForegroundMemory& memory);

}  // namespace quorvel
