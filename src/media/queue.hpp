#pragma once
// The music service's play queue and "play this track", through its command-line tool.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "platform/media.hpp"

namespace quorvel {

struct QueueTrack {
  std::string uri;
  std::string name;
  std::string artist;
  std::optional<std::string> artwork_url;
  bool current = false;
};

Json queue_track_json(const QueueTrack& track);
Json queue_json(const std::vector<QueueTrack>& tracks);

// The first https image address among the track's image keys, then its album's first image.
std::optional<std::string> artwork_url_from_track(const JsonIn& track);
// A track with a "spotify:track:" uri and a non-blank name; current is false.
std::optional<QueueTrack> parse_cli_track(const JsonIn& track);

// The current track (when there is one) then up to 40 next tracks, with artwork looked up.
// `cli` null: the tool is not there, and the queue is empty. Thread-safe; a call made while
// another reads the same tool's queue waits for that reading instead of starting the tool again.
std::vector<QueueTrack> media_queue(MusicCli* cli);
// How many callers wait for the queue read in progress (none when no read is under way).
std::size_t media_queue_callers_waiting();

// "spotify:track:" followed by 8 to 40 ASCII letters and digits, after trimming.
bool is_playable_track_uri(std::string_view trimmed_uri);
// True when the tool ran for the (trimmed, valid) uri and printed something.
bool media_play_track(MusicCli* cli, std::string_view uri);

}  // namespace quorvel
