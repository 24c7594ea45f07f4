#pragma once
// Lyrics of a track from the public lyrics service: an exact match first, else the best hit of
// a free-text search. The last answer is kept in a one-entry cache, failures included.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/http.hpp"
#include "common/json.hpp"

namespace quorvel {

inline constexpr std::string_view kLyricsUserAgent = "Quorvel/0.1 (lyrics)";
inline constexpr std::string_view kDefaultLyricsUrl = "https://lrclib.net";
// Largest reply read: a search answer with its lyrics is a few hundred KB at most; a longer reply
// is a failed request.
inline constexpr std::size_t kLyricsReplyCap = 4 << 20;

struct SyncedLine {
  double at = 0.0;  // seconds from the start of the track, never negative
  std::string text;
};

struct LyricsResult {
  bool ok = false;
  bool instrumental = false;
  std::vector<SyncedLine> synced;
  std::string plain;
};

Json lyrics_result_json(const LyricsResult& result);

LyricsResult parse_lyrics_record(const JsonIn& record);
// The cost of one search hit; lower is better.
double score_lyrics_candidate(const JsonIn& record, std::string_view title, std::string_view artist,
                              std::optional<double> duration);

// QUORVEL_LYRICS_URL, else the public service.
std::string lyrics_base_url();
HttpClientOptions lyrics_client_options();

// Asks through a client built from `options` (lyrics_client_options() unless a caller needs
// other limits); a failure to build it is an answer without lyrics.
LyricsResult fetch_track_lyrics(const std::string& title, const std::string& artist, const std::string& album,
                                std::optional<double> duration,
                                const HttpClientOptions& options = lyrics_client_options());

}  // namespace quorvel
