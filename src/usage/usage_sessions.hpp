#pragma once
// The session rules: from the tracker's samples to opened and closed foreground periods, the split
// at local midnight and the live row that keeps the open period on disk. All of them run with the
// store's mutex held; closed sessions are handed back for the caller to store.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "usage/usage_store.hpp"

namespace quorvel {

struct ForegroundSample {
  std::string exe_name;      // exe file name, or "pid-<id>" when it cannot be read
  std::string display_name;
  std::string category;
};

// A tick later than this after the previous one (sleep, a blocked thread) ends the open session
// at the previous tick.
inline constexpr std::int64_t kSampleGapLimitSecs = 21;

// Closes the open session at the previous tick when `now` comes too late after it.
std::vector<FinishedSession> usage_close_after_gap(UsageStore& store, std::int64_t now);

// One step of the session state machine.
std::vector<FinishedSession> usage_observe_foreground(UsageStore& store, std::int64_t now, std::int64_t idle_secs,
                                                      const std::optional<ForegroundSample>& sample);

// Splits the open session at the start of the current local day.
std::vector<FinishedSession> usage_split_at_midnight(UsageStore& store, std::int64_t now);

// Tracking paused or switched off: the open session ends at the last tick that saw it, so the
// paused stretch is never credited to the application.
std::vector<FinishedSession> usage_close_for_pause(UsageStore& store);

// A window is in front that belongs to no known application, or the window whose time the notch
// in front was keeping has left the screen: the open session ends now, so the time that follows
// is credited to no application.
std::vector<FinishedSession> usage_end_open_session(UsageStore& store, std::int64_t now);

// Writes or refreshes the open session's live row (at most every 2 s).
void usage_write_live_row(UsageStore& store, std::int64_t now);

// Stores each finished session (the program's own are dropped); the first failure, if any.
Status usage_record_all(UsageStore& store, const std::vector<FinishedSession>& sessions);

}  // namespace quorvel
