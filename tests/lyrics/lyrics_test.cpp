// Lyrics: the record reader (time tags, offsets, order), the ranking of search hits, and the
// lookup against a loopback lyrics service.
#include "lyrics/lyrics.hpp"

#include <gtest/gtest.h>

#include "common/json_read.hpp"
#include "support/https_server.hpp"
#include "support/temp_dir.hpp"

namespace quorvel {
namespace {

using testing::TestResponse;
using testing::TestServer;

// Wraps an LRC text as the `syncedLyrics` field of a record and returns the compact JSON of the
// parsed result, from which the test below cuts the "synced" array.
std::string synced_of(const std::string& lrc) {
  JsonIn record = {{"syncedLyrics", lrc}};
  return dump_compact(lyrics_result_json(parse_lyrics_record(record)));
}

TEST(ParseLyricsRecord, TimeTagsOffsetsAndOrder) {
  struct Case {
    const char* lrc;
    const char* synced;  // the "synced" array as written
  };
  // Worked cases. An offset in milliseconds is added to the lines after it: 10.00 + 0.5 = 10.5. A
  // time driven below zero, 5 − 20 s, is held at 0.0. A spaced "[offset: 250 ]" still counts, and
  // an unreadable "[offset:x]" leaves B with none. An unclosed offset tag is ignored. Several
  // leading tags repeat the line. "[01:02:03]" gives 62.0. A lone "[5]" is minutes, so 300 s.
  // Metadata tags, untagged lines and "[00: 01]" give nothing. A tag inside the text stays text.
  // Output is sorted by time with equal times kept in input order. CRLF ends are stripped, and an
  // empty text is kept.
  const Case cases[] = {
      {"[offset:+500]\n[00:10.00]Hello", R"([{"at":10.5,"text":"Hello"}])"},
      {"[offset:-20000]\n[00:05.00]Hi", R"([{"at":0.0,"text":"Hi"}])"},
      {"[offset: 250 ]\n[00:01]A\n[offset:x]\n[00:01]B", R"([{"at":1.0,"text":"B"},{"at":1.25,"text":"A"}])"},
      {"[offset:100\n[00:01]A", R"([{"at":1.0,"text":"A"}])"},
      {"[00:12.00][00:45.50] Chorus", R"([{"at":12.0,"text":"Chorus"},{"at":45.5,"text":"Chorus"}])"},
      {"[01:02:03]Text", R"([{"at":62.0,"text":"Text"}])"},
      {"[5]Text", R"([{"at":300.0,"text":"Text"}])"},
      {"[ar:Someone]\nuntagged line\n[00: 01]spaced", "[]"},
      {"[00:03]Late [00:01] tag", R"([{"at":3.0,"text":"Late [00:01] tag"}])"},
      {"[00:09]b\r\n[00:02]a\n[00:09]c\n[00:04]", R"([{"at":2.0,"text":"a"},{"at":4.0,"text":""},{"at":9.0,"text":"b"},{"at":9.0,"text":"c"}])"},
  };
  for (const Case& c : cases) {
    const std::string json = synced_of(c.lrc);
    // The cut starts after the 9 characters of "\"synced\":" and stops at ",\"plain\"", so the
    // result must write `synced` directly before `plain`.
    EXPECT_EQ(json.substr(json.find("\"synced\":") + 9, json.find(",\"plain\"") - json.find("\"synced\":") - 9), c.synced)
        << c.lrc;
  }
}

// The result is ok when the trimmed plain text is non-empty ("  words \n" becomes "words") or
// `instrumental` is the boolean true. A null plain text gives "". The string "yes", blank plain
// text and a synced text with only metadata tags all give ok false.
TEST(ParseLyricsRecord, OkFromPlainInstrumentalOrSyncedOnly) {
  auto parse = [](const char* json) { return dump_compact(lyrics_result_json(parse_lyrics_record(*parse_json(json)))); };
  EXPECT_EQ(parse(R"({"plainLyrics":"  words \n"})"), R"({"ok":true,"instrumental":false,"synced":[],"plain":"words"})");
  EXPECT_EQ(parse(R"({"instrumental":true,"plainLyrics":null})"), R"({"ok":true,"instrumental":true,"synced":[],"plain":""})");
  EXPECT_EQ(parse(R"({"instrumental":"yes","plainLyrics":"   ","syncedLyrics":"[ar:x]"})"),
            R"({"ok":false,"instrumental":false,"synced":[],"plain":""})");
}

// Costs from the table. Blank or missing synced lyrics add 1000. A query duration with none in the
// record adds 30 (1030). A duration in both adds the gap in seconds: 200 against 190.5 gives 9.5.
// An artist that does not match adds 40, yet "artist" matches "Artist feat. Guest", "արամ" matches
// "ԱՐԱՄ Trio", and folding works across scripts and length changes (STRASSE/Straße). Wide spaces
// are trimmed, and a blank query artist costs nothing.
TEST(ScoreLyricsCandidate, CostTable) {
  struct Case {
    const char* record;
    const char* title;
    const char* artist;
    std::optional<double> duration;
    double cost;
  };
  const Case cases[] = {
      {R"({"syncedLyrics":"[00:01]a","trackName":"Song","artistName":"Band","duration":200})", " song ", "band", 200.0, 0},
      {R"({"syncedLyrics":"  ","trackName":"Song","artistName":"Band"})", "Song", "Band", std::nullopt, 1000},
      {R"({"trackName":"Song","artistName":"Band"})", "Song", "Band", 200.0, 1030},
      {R"({"syncedLyrics":"x","trackName":"Song","artistName":"Band","duration":190.5})", "Song", "Band", 200.0, 9.5},
      {R"({"syncedLyrics":"x","trackName":"Sóng","artistName":"Band"})", "SÓNG", "Band", std::nullopt, 40},
      {R"({"syncedLyrics":"x","trackName":"Song","artistName":"Artist feat. Guest"})", "Song", "artist", std::nullopt, 0},
      {R"({"syncedLyrics":"x","trackName":"Song","artistName":"ÉDITH"})", "Song", "édith", std::nullopt, 0},
      // Every script's case counts, not only Latin, Greek and Cyrillic: Armenian, Georgian,
      // Cherokee, full-width Latin, and foldings that change the length (ß, ﬀ).
      {R"({"syncedLyrics":"x","trackName":"Song","artistName":"ԱՐԱՄ Trio"})", "Song", "արամ", std::nullopt, 0},
      {R"({"syncedLyrics":"x","trackName":"Song","artistName":"ᲛᲐᲠᲘᲐᲛ"})", "Song", "მარიამ", std::nullopt, 0},
      {R"({"syncedLyrics":"x","trackName":"Song","artistName":"ᏣᎳᎩ"})", "Song", "ꮳꮃꭹ", std::nullopt, 0},
      {R"({"syncedLyrics":"x","trackName":"Song","artistName":"ＢＡＮＤ"})", "Song", "ｂａｎｄ", std::nullopt, 0},
      {R"({"syncedLyrics":"x","trackName":"Song","artistName":"STRASSE"})", "Song", "Straße", std::nullopt, 0},
      {R"({"syncedLyrics":"x","trackName":"Song","artistName":"Diff"})", "Song", "DIﬀ", std::nullopt, 0},
      {R"({"syncedLyrics":"x","trackName":"Song","artistName":"Band"})", "Song", "\u3000Band\u2003", std::nullopt, 0},
      {R"({"syncedLyrics":"x","trackName":"Song","artistName":"Ｂand"})", "Song", "ＢＡＮＤ Ｘ", std::nullopt, 40},
      {R"({"syncedLyrics":"x","trackName":"Song","artistName":"Other"})", "Song", "Band", std::nullopt, 40},
      {R"({"syncedLyrics":"x","trackName":"Song","artistName":"Other"})", "Song", "  ", std::nullopt, 0},
  };
  // The costs are doubles built from duration gaps, so they are compared with floating-point
  // equality.
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(score_lyrics_candidate(*parse_json(c.record), c.title, c.artist, c.duration), c.cost) << c.record;
}

// Runs fetch_track_lyrics against a loopback HTTPS server. `trust_` comes first in member order,
// so the test CA is installed before the server starts. `url_` must follow `server_`, because its
// initializer reads the server's base url.
class LyricsService : public ::testing::Test {
 protected:
  LyricsService() : server_(TestServer::start(TestServer::Scheme::Https)), url_("QUORVEL_LYRICS_URL", server_->base_url().c_str()) {}
  std::string lyrics(const std::string& title, const std::string& artist, const std::string& album,
                     std::optional<double> duration = std::nullopt) {
    return dump_compact(lyrics_result_json(fetch_track_lyrics(title, artist, album, duration)));
  }

  testing::ScopedTestCa trust_;
  std::unique_ptr<TestServer> server_;
  testing::ScopedEnv url_;
};

TEST_F(LyricsService, ExactMatchRequestShapeAndCache) {
  server_->on("/api/get", TestResponse::json(R"({"plainLyrics":"la la","instrumental":false})"));
  const std::string first = lyrics("Hey & You", "The Band", "Live/1", 199.5);
  EXPECT_EQ(first, R"({"ok":true,"instrumental":false,"synced":[],"plain":"la la"})");
  auto requests = server_->requests_to("/api/get");
  ASSERT_EQ(requests.size(), 1u);
  // The query escapes a space as '+', '&' as %26 and '/' as %2F. The duration 199.5 is sent as the
  // whole number 200.
  EXPECT_EQ(requests[0].query, "track_name=Hey+%26+You&artist_name=The+Band&album_name=Live%2F1&duration=200");
  EXPECT_EQ(requests[0].header("User-Agent"), "Quorvel/0.1 (lyrics)");

  // The duration is not part of the cache key: the same title, artist and album with 10.0 returns
  // the first answer without a second request.
  EXPECT_EQ(lyrics("Hey & You", "The Band", "Live/1", 10.0), first);  // same key: from the cache
  EXPECT_EQ(server_->requests().size(), 1u);
  // A different album is a new key and costs a new request. Without a duration, the duration
  // parameter is left out of the query.
  lyrics("Hey & You", "The Band", "Other");
  EXPECT_EQ(server_->requests_to("/api/get").back().query, "track_name=Hey+%26+You&artist_name=The+Band&album_name=Other");
}

// A 404 from get leads to a search. The search reply is used even though its status is 500. The
// third hit is the only one with synced lyrics, so it is the cheapest: the other two cost 1000
// more.
TEST_F(LyricsService, NotFoundSearchesAndTakesTheCheapestHitFirstOnTies) {
  server_->on("/api/get", TestResponse::json(R"({"message":"not found"})", 404));
  server_->on("/api/search", TestResponse::json(R"([
    {"trackName":"Tune","artistName":"Maker","plainLyrics":"first"},
    {"trackName":"Tune","artistName":"Maker","plainLyrics":"tie"},
    {"trackName":"Tune","artistName":"Maker","syncedLyrics":"[00:01]best","plainLyrics":"synced"}
  ])", 500));
  EXPECT_EQ(lyrics("Tune", "Maker", "A"), R"({"ok":true,"instrumental":false,"synced":[{"at":1.0,"text":"best"}],"plain":"synced"})");
  // The search text is artist then title, joined by a space.
  EXPECT_EQ(server_->requests_to("/api/search").at(0).query, "q=Maker+Tune");

  server_->on("/api/search", TestResponse::json(R"([
    {"trackName":"Tune","artistName":"Maker","plainLyrics":"first"},
    {"trackName":"Tune","artistName":"Maker","plainLyrics":"tie"}])"));
  // With no synced hit, both hits cost the same, and the earlier one ("first") is taken over
  // "tie".
  EXPECT_EQ(lyrics("Tune", "Maker", "B", 200.0), R"({"ok":true,"instrumental":false,"synced":[],"plain":"first"})");
}

// A body that is not JSON yields the failure result, and that failure is cached under its key, so
// the later good answer is never fetched.
TEST_F(LyricsService, FailuresGiveTheFailureResultWhichIsCachedToo) {
  const std::string failure = R"({"ok":false,"instrumental":false,"synced":[],"plain":""})";
  server_->on("/api/get", TestResponse::text("<html>oops"));
  EXPECT_EQ(lyrics("Bad", "Json", "1"), failure);
  server_->on("/api/get", TestResponse::json(R"({"plainLyrics":"now fine"})"));
  EXPECT_EQ(lyrics("Bad", "Json", "1"), failure);  // the failure was cached
  EXPECT_EQ(server_->requests().size(), 1u);

  server_->on("/api/get", TestResponse::json("{}", 404));
  // Each search body is tried under a different artist, so every pass is a new cache key and
  // really reaches the server.
  for (const char* hits : {"[]", R"({"not":"an array"})", "garbage"}) {
    server_->on("/api/search", TestResponse::json(hits));
    EXPECT_EQ(lyrics("Missing", hits, "x"), failure) << hits;
  }
  // A record without lyrics is an answer: no search.
  server_->clear_requests();
  server_->on("/api/get", TestResponse::json(R"({"plainLyrics":""})"));
  EXPECT_EQ(lyrics("Empty", "Record", "x"), failure);
  EXPECT_TRUE(server_->requests_to("/api/search").empty());

  // With an address that cannot be reached, the result is the same failure as a bad answer.
  testing::ScopedEnv nowhere("QUORVEL_LYRICS_URL", "https://127.0.0.1:1");
  EXPECT_EQ(lyrics("No", "Server", "x"), failure);
}

}  // namespace
}  // namespace quorvel
