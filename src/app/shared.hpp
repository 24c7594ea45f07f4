#pragma once
// The application state: one per process, created by main, never replaced.
// Each record field sits behind its own mutex, taken only for the copy in or out; flags are atomics.
// Locks are taken one at a time; the nestings allowed are position_prefs -> last_dock_change and,
// while a placement tick decides, newest_placement -> each of the others.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "common/channel.hpp"
#include "common/guarded.hpp"
#include "common/json.hpp"

namespace quorvel {


// Size of the notch's clickable area as the page reports it, in logical (CSS) pixels.
struct HitSize {
  double width = 248.0;
  double height = 40.0;
};

// The notch's outline as the page draws it, in logical (CSS) pixels, reported with its size: the
// corners' radii (top left, top right, bottom right, bottom left) and the size of the shoulders
// that join it to the screen edge.
struct NotchOutline {
  double radii[4] = {0, 0, 0, 0};
  double shoulder = 0;
  // Another outline of the notch, whose size has the hit margin, as `HitSize`.
  struct Extent {
    double width = 0, height = 0;
    double radii[4] = {0, 0, 0, 0};
    double shoulder = 0;
  };
  // Everything of the notch that may still be on the screen, when the page tells it: an opening
  // reaches the open panel's size at once, a closing keeps the open outline until the closed frame
  // is shown. nullopt: the outline drawn now.
  std::optional<Extent> reach;
  // What of the notch is on the screen for sure, when the page tells it: the page's frames reach
  // the screen after it has laid them out, so a growing notch is there only as far as its frames
  // have come, and one sliding in from the edge only as far as it has come out. nullopt: the
  // outline drawn now.
  std::optional<Extent> shown;
};

enum class Dock : std::uint8_t { Top = 0, Taskbar = 1, Left = 2, Right = 3 };
enum class Align : std::uint8_t { TopCenter = 0, BottomCenter = 1, LeftCenter = 2, RightCenter = 3 };
enum class PositionMode : std::uint8_t { Smart = 0, Top = 1, Taskbar = 2, Left = 3, Right = 4 };

// JSON names: "top", "taskbar", "left", "right".
inline const char* dock_name(Dock dock) {
  switch (dock) {
    case Dock::Top: return "top";
    case Dock::Taskbar: return "taskbar";
    case Dock::Left: return "left";
    case Dock::Right: return "right";
  }
  return "top";
}

// JSON names: "smart", "top", "taskbar", "left", "right".
inline const char* position_mode_name(PositionMode mode) {
  switch (mode) {
    case PositionMode::Smart: return "smart";
    case PositionMode::Top: return "top";
    case PositionMode::Taskbar: return "taskbar";
    case PositionMode::Left: return "left";
    case PositionMode::Right: return "right";
  }
  return "smart";
}

// The window placement the placement engine computed last.
struct Placement {
  double scale = 1.0;
  std::int32_t x = 0, y = 0;
  std::int32_t width = 860, height = 680;  // physical pixels
  Align align = Align::TopCenter;
  Dock dock = Dock::Top;
};

struct PositionPrefs {
  PositionMode mode = PositionMode::Smart;
  bool move_automatically = true;
  bool hide_in_fullscreen = false;
  bool snap_when_dragged = true;
};

// The now-playing record; the media watcher fills it. A default-built record is the empty one.
struct NowPlaying {
  bool is_playing = false;
  std::optional<std::string> title, artist, album, artwork_url;
  std::optional<double> position;  // seconds
  std::optional<double> duration;  // seconds
  std::optional<std::string> source;
  std::optional<float> volume;  // 0..1
  bool can_next = false;
  bool can_previous = false;
  std::uint64_t captured_at = 0;  // Unix ms
};

struct MediaCommand {
  enum class Kind { Toggle = 0, Next = 1, Previous = 2, Seek = 3, Volume = 4, Open = 5 } kind = Kind::Toggle;
  float level = 0.0f;     // Volume, already clamped to 0..1
  double seconds = 0.0;   // Seek
};

using MediaChannel = Channel<MediaCommand>;

// The placement engine's newest decision: where the notch window belongs and what the page is
// told. Placement ticks run on several threads; each decides under `mutex` (measuring before it,
// acting after it), so decisions, this record and `current_dock` follow one order, and whichever
// tick's change reaches the main thread last brings the window and the page to the newest decision.
struct NewestPlacement {
  std::mutex mutex;
  // The newest decision's number (0 before the first), the window's place it chose (physical
  // pixels), its "dock-changed" payload and its "position-debug" payload (null until its tick has
  // built it).
  std::uint64_t number = 0;
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  Json state;
  Json report;
  // The decision the page was last sent.
  std::uint64_t told = 0;
};

struct Shared {
  explicit Shared(MediaChannel::Sender sender, std::chrono::steady_clock::time_point start)
      : started_at(start), media_commands(std::move(sender)), last_dock_change(start) {}

  const std::chrono::steady_clock::time_point started_at;
  Guarded<HitSize> hit_size{HitSize{}};
  Guarded<NotchOutline> notch_outline{NotchOutline{}};
  Guarded<Placement> placement{Placement{}};
  Guarded<NowPlaying> now_playing_slot{NowPlaying{}};
  MediaChannel::Sender media_commands;  // thread-safe on its own
  Guarded<std::chrono::steady_clock::time_point> last_dock_change;
  Guarded<PositionPrefs> position_prefs{PositionPrefs{}};
  std::atomic<bool> hovered{false};
  std::atomic<bool> dock_dragging{false};
  std::atomic<bool> files_hovering{false};
  std::atomic<bool> drag_out_active{false};
  std::atomic<bool> user_hidden{false};
  // A full-screen application is in front, as the hover watcher last reported it (the page hides
  // the notch meanwhile).
  std::atomic<bool> fullscreen_active{false};
  // The last active window that is not the notch (its native id, 0 for none), as the watchers and
  // the position commands last saw it: the window in front while the notch itself is active.
  std::atomic<std::uint64_t> last_active_window{0};
  Guarded<Dock> current_dock{Dock::Top};
  NewestPlacement newest_placement;
};

}  // namespace quorvel
