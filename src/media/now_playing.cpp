/*
 * Builds the now-playing record's JSON and decides whether a new reading is worth telling the
 * page. now_playing_changed compares titles, artist, play state, artwork, duration and volume, and
 * treats position as changed only when it departs from where the clock predicts.
 * apply_pending_seek holds a requested seek position on the record until the player reports it or
 * 1.5 s pass, and media_command_for checks the page's action and value before they become a
 * command.
 */
#include "media/now_playing.hpp"

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

Json opt_f64(const std::optional<double>& v) { return v ? json_f64(*v) : Json(nullptr); }

// Present in one record only, or both present and not equal (NaN never equals).
template <class T>
bool optional_number_differs(const std::optional<T>& a, const std::optional<T>& b) {
  if (a.has_value() != b.has_value()) return true;
  // NaN never equals itself, so a NaN on both sides always counts as a difference.
  return a && !(*a == *b);
}

// While playing, the last position is advanced by the milliseconds between captures: 10.0 s then
// 2000 ms later gives an expected 12.0, so a reading of 12.4 is no jump. A capture time that goes
// backwards adds nothing; no position on either side is no jump, while a position that appears or
// disappears is one.
bool position_jumped(const NowPlaying& last, const NowPlaying& next) {
  if (!last.position) return next.position.has_value();
  double expected = *last.position;
  if (last.is_playing) {
    double elapsed_ms = next.captured_at >= last.captured_at
                            ? static_cast<double>(next.captured_at - last.captured_at)
                            : 0.0;
    expected += elapsed_ms / 1000.0;
  }
  if (!next.position) return true;
  return std::fabs(*next.position - expected) > 1.5;
}

}  // namespace

Json now_playing_json(const NowPlaying& r) {
  Json j = Json::object();
  j["isPlaying"] = r.is_playing;
  j["title"] = json_opt(r.title);
  j["artist"] = json_opt(r.artist);
  j["album"] = json_opt(r.album);
  j["artworkUrl"] = json_opt(r.artwork_url);
  j["position"] = opt_f64(r.position);
  j["duration"] = opt_f64(r.duration);
  j["source"] = json_opt(r.source);
  j["volume"] = r.volume ? json_f32(*r.volume) : Json(nullptr);
  j["canNext"] = r.can_next;
  j["canPrevious"] = r.can_previous;
  j["capturedAt"] = r.captured_at;
  return j;
}

std::string serialize_now_playing(const NowPlaying& record) { return dump_compact(now_playing_json(record)); }

bool now_playing_changed(const NowPlaying& last, const NowPlaying& next) {
  return last.title != next.title || last.artist != next.artist || last.is_playing != next.is_playing ||
         last.artwork_url != next.artwork_url || optional_number_differs(last.duration, next.duration) ||
         position_jumped(last, next) || optional_number_differs(last.volume, next.volume);
}

void apply_pending_seek(std::optional<PendingSeek>& pending, NowPlaying& record,
                        std::chrono::steady_clock::time_point now, std::uint64_t now_unix_ms) {
  if (!pending) return;
  // A player within 1.5 s of the target has landed, and its own reading stands.
  if (record.position && std::fabs(*record.position - pending->target) < 1.5) {
    pending.reset();
    return;
  }
  // Up to and including 1.5 s after the seek, the record reports the target, stamped now, in place
  // of the player's reading.
  if (now - pending->at < std::chrono::nanoseconds(1'500'000'001)) {
    record.position = pending->target;
    record.captured_at = now_unix_ms;
    return;
  }
  pending.reset();
}

std::optional<MediaCommand> media_command_for(std::string_view action, std::optional<double> value) {
  using Kind = MediaCommand::Kind;
  if (action == "toggle") return MediaCommand{Kind::Toggle};
  if (action == "next") return MediaCommand{Kind::Next};
  if (action == "previous") return MediaCommand{Kind::Previous};
  if (action == "open") return MediaCommand{Kind::Open};
  if (action == "seek") {
    // A seek needs a finite, non-negative position.
    if (!value || !std::isfinite(*value) || *value < 0) return std::nullopt;
    return MediaCommand{Kind::Seek, 0.0f, *value};
  }
  if (action == "volume") {
    if (!value || !std::isfinite(*value)) return std::nullopt;
    // Volume is clamped into [0, 1], so 1.7 becomes 1.0.
    return MediaCommand{Kind::Volume, static_cast<float>(std::clamp(*value, 0.0, 1.0)), 0.0};
  }
  return std::nullopt;
}

}  // namespace quorvel
