#pragma once
// The now-playing record's JSON form and the rules that decide what the page must be told.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "app/shared.hpp"
#include "common/json.hpp"

namespace quorvel {

// All twelve keys, in declaration order; a non-finite number is null.
Json now_playing_json(const NowPlaying& record);
std::string serialize_now_playing(const NowPlaying& record);

// Whether `next` differs from `last` in a way the page must see. Album, source, the transport
// buttons and the time stamp alone do not count; a position that moved as the clock did while
// playing does not count either.
bool now_playing_changed(const NowPlaying& last, const NowPlaying& next);

// A seek the player may not have carried out yet.
struct PendingSeek {
  std::chrono::steady_clock::time_point at;
  double target = 0.0;  // seconds
};

// For up to 1.5 s after a seek, reads report the target until the player lands near it.
// Updates `pending` (cleared once landed or expired) and the record.
void apply_pending_seek(std::optional<PendingSeek>& pending, NowPlaying& record,
                        std::chrono::steady_clock::time_point now, std::uint64_t now_unix_ms);

// The message `media_control` sends for an action and its optional value; nullopt for an action
// it does not know or a seek or volume without an acceptable value.
std::optional<MediaCommand> media_command_for(std::string_view action, std::optional<double> value);

}  // namespace quorvel
