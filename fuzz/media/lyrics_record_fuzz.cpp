// Lyrics service records: the bytes are the reply body, as JSON or as the synced lyrics text.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/json_read.hpp"
#include "convert/unicode.hpp"
#include "lyrics/lyrics.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  quorvel::JsonIn record = {{"syncedLyrics", quorvel::lossy_utf8(text)}, {"plainLyrics", quorvel::lossy_utf8(text)}};
  if (auto parsed = quorvel::parse_json(text)) record = *parsed;
  const quorvel::LyricsResult result = quorvel::parse_lyrics_record(record);
  // Lines are in time order and never before the start.
  for (std::size_t i = 0; i < result.synced.size(); ++i) {
    if (!(result.synced[i].at >= 0.0)) __builtin_trap();
    if (i && result.synced[i - 1].at > result.synced[i].at) __builtin_trap();
  }
  (void)quorvel::score_lyrics_candidate(record, "Title", "Artist", 200.0);
  (void)quorvel::dump_compact(quorvel::lyrics_result_json(result));
  return 0;
}
