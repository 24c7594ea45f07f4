// The music service's queue and "play this track" over a scripted tool.
#include "media/queue.hpp"

#include <gtest/gtest.h>

#include "common/json_read.hpp"
#include "fake_media.hpp"

namespace quorvel {
namespace {

using testing::FakeMusicCli;

// Builds one track object whose artist is padded with spaces; `extra` goes in just before the
// closing brace, so it must begin with a comma, and a key it repeats follows the first one.
std::string track(const std::string& id, const std::string& extra = "") {
  return R"({"uri":"spotify:track:)" + id + R"(","name":"Name )" + id + R"(","artist":" Art ")" + extra + "}";
}

TEST(MediaQueue, CurrentFirstThenNextTracksWithLookedUpArtwork) {
  FakeMusicCli cli;
  // The queue includes whitespace around the JSON, a copy of the current track, an episode, a
  // track with a blank name and an artist given as a number. The expected list drops the copy, the
  // episode and the blank one. It keeps the nxt00002 duplicate and gives the numeric artist as "".
  cli.outputs["queue"] = "\n {\"currently_playing\":" + track("cur00001") + ",\"next_tracks\":[" + track("cur00001") +
                         "," + track("nxt00001", R"(,"image_url":"http://plain/x.jpg","album":{"images":[{"url":"https://album/1.jpg"}]})") +
                         R"(,{"uri":"spotify:episode:1","name":"x"},{"uri":"spotify:track:blank001","name":"   "},)" +
                         track("nxt00002", R"(,"artist":7)") + "," + track("nxt00002") + "]}\n";
  cli.outputs["lookup"] = R"({"entities":[{"uri":"spotify:track:nxt00002","imageUrl":"https://img/2.jpg"},)"
                          R"({"uri":"spotify:track:cur00001","image":"ftp://no"}]})";
  const auto list = media_queue(&cli);
  EXPECT_EQ(dump_compact(queue_json(list)),
            R"([{"uri":"spotify:track:cur00001","name":"Name cur00001","artist":"Art","artworkUrl":null,"current":true},)"
            R"({"uri":"spotify:track:nxt00001","name":"Name nxt00001","artist":"Art","artworkUrl":"https://album/1.jpg","current":false},)"
            R"({"uri":"spotify:track:nxt00002","name":"Name nxt00002","artist":"","artworkUrl":"https://img/2.jpg","current":false},)"
            R"({"uri":"spotify:track:nxt00002","name":"Name nxt00002","artist":"Art","artworkUrl":"https://img/2.jpg","current":false}])");
  ASSERT_EQ(cli.calls.size(), 2u);
  EXPECT_EQ(cli.calls[0], (std::vector<std::string>{"queue", "--format", "json"}));
  // One lookup carries every listed uri in list order, duplicates included, after the queue call.
  EXPECT_EQ(cli.calls[1], (std::vector<std::string>{"lookup", "--format", "json", "spotify:track:cur00001",
                                                    "spotify:track:nxt00001", "spotify:track:nxt00002",
                                                    "spotify:track:nxt00002"}));
}

TEST(MediaQueue, AtMostFortyNextTracksAreExamined) {
  FakeMusicCli cli;
  std::string next;
  // One hundred next tracks with distinct ids.
  for (int i = 0; i < 100; ++i) next += (i ? "," : "") + track("id" + std::to_string(100000 + i));
  cli.outputs["queue"] = R"({"currently_playing":)" + track("current1") + R"(,"next_tracks":[)" + next + "]}";
  // 41 is the current track plus the first 40 next tracks.
  EXPECT_EQ(media_queue(&cli).size(), 41u);  // lookup fails: artwork stays as it was
}

TEST(MediaQueue, MissingToolOrUnusableOutputGivesAnEmptyQueue) {
  EXPECT_TRUE(media_queue(nullptr).empty());
  // Empty, blank, non-JSON, next_tracks as an object, and a top-level array.
  for (const char* out : {"", "   ", "not json", R"({"next_tracks":{}})", "[]"}) {
    FakeMusicCli cli;
    cli.outputs["queue"] = out;
    EXPECT_TRUE(media_queue(&cli).empty()) << out;
    EXPECT_EQ(cli.calls.size(), 1u) << out;  // no lookup for an empty list
  }
}

TEST(MediaPlayTrack, UriIsTrimmedAndCheckedBeforeTheToolRuns) {
  struct Case {
    const char* uri;
    bool runs;
  };
  // The cases accept ids from 8 to 40 characters; album uris and a hyphen in the id are rejected.
  const Case cases[] = {
      {" spotify:track:4uLU6hMCjMI75M1A2tKUQC\n", true},
      {"spotify:track:abcdefgh", true},                                      // 8-character id
      {"spotify:track:abc", false},                                          // 3-character id
      {"spotify:album:4uLU6hMCjMI75M1A2tKUQC", false},
      {"spotify:track:4uLU6hMC-jMI75M1A2tKUQC", false},
      {"spotify:track:0123456789012345678901234567890123456789X", false},  // 41-character id
  };
  for (const Case& c : cases) {
    FakeMusicCli cli;
    cli.outputs["play"] = "ok";
    EXPECT_EQ(media_play_track(&cli, c.uri), c.runs) << c.uri;
    EXPECT_EQ(cli.calls.size(), c.runs ? 1u : 0u) << c.uri;
    if (c.runs) {
      // The uri argument passed to the tool carries no space or newline, so it was trimmed.
      EXPECT_EQ(cli.calls[0].at(1).find_first_of(" \n"), std::string::npos);
    }
  }
  FakeMusicCli silent;
  // Whitespace-only output from the tool counts as failure.
  silent.outputs["play"] = " \n";  // played, printed nothing
  EXPECT_FALSE(media_play_track(&silent, "spotify:track:abcdefgh"));
  EXPECT_FALSE(media_play_track(nullptr, "spotify:track:abcdefgh"));
}

TEST(ArtworkUrlFromTrack, KeysInOrderThenAlbumImages) {
  struct Case {
    const char* json;
    std::optional<std::string> url;
  };
  const Case cases[] = {
      {R"({"artwork":"https://a/3","image":"https://a/2"})", "https://a/2"},
      {R"({"image_url":"http://a/1","cover_url":"https://a/4"})", "https://a/4"},
      {R"({"image_url":"HTTPS://a/1","album":{"images":[{"url":"https://al/1"},{"url":"https://al/2"}]}})", "https://al/1"},
      {R"({"album":{"images":[]}})", std::nullopt},
      {R"({"album":{"images":[{"url":5}]}})", std::nullopt},
      {R"("https://not-an-object")", std::nullopt},
  };
  // Dereferences the parse result, so every case's JSON must parse.
  for (const Case& c : cases) EXPECT_EQ(artwork_url_from_track(*parse_json(c.json)), c.url) << c.json;
}

}  // namespace
}  // namespace quorvel
