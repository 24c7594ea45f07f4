// The now-playing record's JSON form, the publication rule, pending seeks, the media_control
// action table and the match between a player and its audio stream.
#include "media/now_playing.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "media/watcher.hpp"

namespace quorvel {
namespace {

using namespace std::chrono_literals;

TEST(NowPlayingJson, EmptyRecordHasEveryKeyInOrder) {
  // A default record still writes every key, in this fixed order: empty optionals become null, the
  // flags become false and capturedAt becomes 0.
  EXPECT_EQ(serialize_now_playing(NowPlaying{}),
            R"({"isPlaying":false,"title":null,"artist":null,"album":null,"artworkUrl":null,"position":null,)"
            R"("duration":null,"source":null,"volume":null,"canNext":false,"canPrevious":false,"capturedAt":0})");
}

TEST(NowPlayingJson, FullRecordWritesShortestNumbersAndNullsNonFinite) {
  NowPlaying r;
  r.is_playing = true;
  r.title = "Song \"1\"";
  r.artist = "A";
  r.album = "B";
  r.artwork_url = "data:image/jpeg;base64,AA==";
  r.position = 12.5;
  r.duration = 200.0;
  r.source = "";
  r.volume = 0.1f;
  r.can_next = true;
  r.captured_at = 1700000000123;
  // The expected text shows several rules: 200.0 keeps its ".0", the float 0.1f prints as 0.1
  // rather than its widened double digits, the quote in the title is escaped, and an empty source
  // is written as "" rather than null.
  EXPECT_EQ(serialize_now_playing(r),
            R"({"isPlaying":true,"title":"Song \"1\"","artist":"A","album":"B","artworkUrl":"data:image/jpeg;base64,AA==",)"
            R"("position":12.5,"duration":200.0,"source":"","volume":0.1,"canNext":true,"canPrevious":false,)"
            R"("capturedAt":1700000000123})");
  // Non-finite numbers have no JSON form, so an infinite position and a NaN volume must each come
  // out as null.
  r.position = std::numeric_limits<double>::infinity();
  r.volume = std::nanf("");
  const std::string text = serialize_now_playing(r);
  EXPECT_NE(text.find(R"("position":null)"), std::string::npos);
  EXPECT_NE(text.find(R"("volume":null)"), std::string::npos);
}

// Builds a record with a title, an artist and a 300 s track. `at` is in milliseconds, because the
// cases below treat 1000 to 3000 as two seconds.
NowPlaying playing_at(double position, std::uint64_t at, bool playing = true) {
  NowPlaying r;
  r.is_playing = playing;
  r.title = "T";
  r.artist = "A";
  r.duration = 300.0;
  r.position = position;
  r.captured_at = at;
  return r;
}

TEST(NowPlayingChange, PublicationRuleTable) {
  const NowPlaying base = playing_at(10.0, 1000);
  struct Case {
    const char* name;
    NowPlaying next;
    bool changed;
  };
  // Each case starts from the record expected two seconds after `base`: position 10 + 2 = 12. One
  // edit is then applied, so a case differs from that expectation only where its edit touches.
  auto with = [&](auto edit) {
    NowPlaying n = base;
    n.captured_at = 3000;  // two seconds later
    n.position = 12.0;     // advanced with the clock
    edit(n);
    return n;
  };
  // Position drift is measured against 12. At 13.4 the drift is 1.4 s, which is quiet; at 13.6 it
  // is 1.6 s, which is published. Album, source and the next/previous buttons never trigger
  // publication. A capture time earlier than the base's counts as no change.
  const Case cases[] = {
      {"advanced with the clock", with([](NowPlaying&) {}), false},
      {"drift within 1.5 s", with([](NowPlaying& n) { n.position = 13.4; }), false},
      {"jump beyond 1.5 s", with([](NowPlaying& n) { n.position = 13.6; }), true},
      {"position lost", with([](NowPlaying& n) { n.position.reset(); }), true},
      {"title", with([](NowPlaying& n) { n.title = "U"; }), true},
      {"title to null", with([](NowPlaying& n) { n.title.reset(); }), true},
      {"artist", with([](NowPlaying& n) { n.artist = "B"; }), true},
      {"paused", with([](NowPlaying& n) { n.is_playing = false; }), true},
      {"artwork", with([](NowPlaying& n) { n.artwork_url = "data:x"; }), true},
      {"duration", with([](NowPlaying& n) { n.duration = 301.0; }), true},
      {"duration NaN never equals", with([](NowPlaying& n) { n.duration = std::nan(""); }), true},
      {"volume appears", with([](NowPlaying& n) { n.volume = 0.5f; }), true},
      {"album only", with([](NowPlaying& n) { n.album = "Other"; }), false},
      {"source and buttons only", with([](NowPlaying& n) {
         n.source = "vlc";
         n.can_next = true;
         n.can_previous = true;
       }), false},
      {"clock went backwards", with([](NowPlaying& n) {
         n.captured_at = 0;
         n.position = 10.0;
       }), false},
  };
  // The case name is streamed into the failure message, so a failing row can be identified.
  for (const Case& c : cases) EXPECT_EQ(now_playing_changed(base, c.next), c.changed) << c.name;

  // While paused the expected position stays put.
  const NowPlaying paused = playing_at(10.0, 1000, false);
  // A paused record's expected position stays at 10 however much time passes. After 8 s, a report
  // of 11.0 is 1.0 off and stays quiet, while 11.6 is 1.6 off and is published.
  EXPECT_FALSE(now_playing_changed(paused, playing_at(11.0, 9000, false)));
  EXPECT_TRUE(now_playing_changed(paused, playing_at(11.6, 9000, false)));
  // No position before: any position now is news; none before and none now is not.
  EXPECT_TRUE(now_playing_changed(NowPlaying{}, [] { NowPlaying n; n.position = 0.0; return n; }()));
  EXPECT_FALSE(now_playing_changed(NowPlaying{}, NowPlaying{}));
}

TEST(PendingSeek, ReportsTheTargetUntilLandedOrExpired) {
  const auto t0 = std::chrono::steady_clock::time_point{} + 100s;
  std::optional<PendingSeek> pending = PendingSeek{t0, 60.0};

  NowPlaying r = playing_at(5.0, 1);
  // One second after the seek the player still reports 5.0, so the record shows the target 60 with
  // the new capture time. The seek stays pending.
  apply_pending_seek(pending, r, t0 + 1s, 777);
  EXPECT_EQ(r.position, 60.0);
  EXPECT_EQ(r.captured_at, 777u);
  ASSERT_TRUE(pending);

  NowPlaying landed = playing_at(61.0, 1);
  // A report of 61 counts as landed: the record is left exactly as reported and the pending seek
  // is cleared.
  apply_pending_seek(pending, landed, t0 + 1200ms, 888);
  EXPECT_EQ(landed.position, 61.0);
  EXPECT_EQ(landed.captured_at, 1u);
  EXPECT_FALSE(pending);

  pending = PendingSeek{t0, 60.0};
  NowPlaying at_limit = playing_at(5.0, 1);
  // The 1.5 s limit is inclusive: at 1500 ms the target still applies. At 1501 ms the seek
  // expires, the record keeps 5.0 and pending is cleared.
  apply_pending_seek(pending, at_limit, t0 + 1500ms, 2);
  EXPECT_EQ(at_limit.position, 60.0);
  NowPlaying expired = playing_at(5.0, 1);
  apply_pending_seek(pending, expired, t0 + 1501ms, 3);
  EXPECT_EQ(expired.position, 5.0);
  EXPECT_FALSE(pending);
}

TEST(MediaCommandFor, ActionTable) {
  using Kind = MediaCommand::Kind;
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* action;
    std::optional<double> value;
    std::optional<Kind> kind;
    float level = 0;
    double seconds = 0;
  };
  // Action names are case-sensitive, and "play" is not an action. A value given to "next" is
  // ignored. Seek needs a finite, non-negative value. Volume is clamped to 0..1, so 1.7 gives 1.0
  // and -0.2 gives 0.0, while a missing or NaN value is rejected. Unlisted level and seconds
  // default to 0, so every other kind must leave them at 0.
  const Case cases[] = {
      {"toggle", std::nullopt, Kind::Toggle},
      {"next", 5.0, Kind::Next},
      {"previous", std::nullopt, Kind::Previous},
      {"open", std::nullopt, Kind::Open},
      {"seek", 42.5, Kind::Seek, 0, 42.5},
      {"seek", 0.0, Kind::Seek, 0, 0.0},
      {"seek", -0.0, Kind::Seek, 0, 0.0},
      {"seek", std::nullopt, std::nullopt},
      {"seek", -1.0, std::nullopt},
      {"seek", inf, std::nullopt},
      {"volume", 1.7, Kind::Volume, 1.0f},
      {"volume", -0.2, Kind::Volume, 0.0f},
      {"volume", 0.35, Kind::Volume, 0.35f},
      {"volume", std::nullopt, std::nullopt},
      {"volume", std::nan(""), std::nullopt},
      {"Toggle", std::nullopt, std::nullopt},
      {"play", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = media_command_for(c.action, c.value);
    // ASSERT ends the test on a mismatch, so `*c.kind` below is only read when a command was
    // expected.
    ASSERT_EQ(got.has_value(), c.kind.has_value()) << c.action;
    if (!got) continue;
    EXPECT_EQ(got->kind, *c.kind) << c.action;
    EXPECT_EQ(got->level, c.level) << c.action;
    EXPECT_EQ(got->seconds, c.seconds) << c.action;
  }
}

TEST(MediaSourceMatches, PlayerNamesThenPiecesOfTheId) {
  struct Case {
    const char* source;
    const char* stream;
    bool match;
  };
  // A stream matches when it equals the source, when it is the source plus ".exe", when it is the
  // part of the source before the first dot, or when it contains the piece between the dot and the
  // "!". The part after "!" alone does not match, and an empty source matches nothing.
  const Case cases[] = {
      {"spotify", "spotify", true},
      {"spotify", "spotify.exe", true},
      {"firefox.instance_1_42", "firefox", true},
      {"example.player_abc!app", "example", true},
      {"example.player_abc!app", "x player_abc y", true},
      {"example.player_abc!app", "app", false},
      {"vlc", "chromium", false},
      {"", "anything", false},
  };
  for (const Case& c : cases) EXPECT_EQ(media_source_matches(c.source, c.stream), c.match) << c.source << " / " << c.stream;
}

}  // namespace
}  // namespace quorvel
