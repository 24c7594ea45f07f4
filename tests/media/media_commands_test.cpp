// The media commands as the page calls them: through the dispatcher and the command table.
#include <gtest/gtest.h>

#include "app/dispatcher.hpp"
#include "fake_media.hpp"
#include "fakes/recording_event_sink.hpp"
#include "fakes/recording_reply.hpp"
#include "media/now_playing.hpp"

namespace quorvel {
namespace {

// `shared_` holds the sending end of a fresh media channel, and the test keeps the receiving end
// to see which commands the dispatcher sent. `channel_` is declared before `shared_`, so it exists
// when `shared_`'s initializer reads it.
class MediaCommands : public ::testing::Test {
 protected:
  MediaCommands() : channel_(MediaChannel::make()), shared_(channel_.first, std::chrono::steady_clock::now()) {
    ports_.events = std::make_shared<testing::RecordingEventSink>();
  }
  // Every command must answer exactly once, whether it resolves or refuses.
  testing::Answer call(const std::string& name, std::string_view args) {
    std::size_t answers = 0;
    auto answer = testing::dispatch(shared_, ports_, name, args, &answers);
    EXPECT_EQ(answers, 1u) << name;
    return answer;
  }
  // Drains the receiver without waiting, so each table case sees only its own commands.
  std::vector<MediaCommand> sent() {
    std::vector<MediaCommand> out;
    while (auto c = channel_.second.try_receive()) out.push_back(*c);
    return out;
  }

  std::pair<MediaChannel::Sender, MediaChannel::Receiver> channel_;
  Shared shared_;
  Ports ports_;
};

TEST_F(MediaCommands, MediaControlDecodingTable) {
  using Kind = MediaCommand::Kind;
  struct Case {
    const char* args;
    std::optional<Kind> kind;  // nullopt: nothing sent
    float level = 0;
    double seconds = 0;
  };
  // Seek needs a non-negative number. Volume is clamped to 0..1: 1.7 gives 1.0 and −0.2 gives 0.0.
  // Unknown fields are ignored. Action names are case-sensitive, and "play" is unknown. Every case
  // still resolves with "null", even those that send nothing.
  const Case cases[] = {
      {R"({"action":"seek","value":42.5})", Kind::Seek, 0, 42.5},
      {R"({"action":"seek"})", std::nullopt},
      {R"({"action":"seek","value":null})", std::nullopt},
      {R"({"action":"seek","value":-1})", std::nullopt},
      {R"({"action":"volume","value":1.7})", Kind::Volume, 1.0f},
      {R"({"action":"volume","value":-0.2})", Kind::Volume, 0.0f},
      {R"({"action":"toggle","extra":[1]})", Kind::Toggle},
      {R"({"action":"open"})", Kind::Open},
      {R"({"action":"Toggle"})", std::nullopt},
      {R"({"action":"play"})", std::nullopt},
  };
  for (const Case& c : cases) {
    auto answer = call("media_control", c.args);
    ASSERT_TRUE(answer.resolved) << c.args << ": " << answer.sentence;
    EXPECT_EQ(answer.reply.body, "null") << c.args;
    auto got = sent();
    ASSERT_EQ(got.size(), c.kind ? 1u : 0u) << c.args;
    if (!c.kind) continue;
    EXPECT_EQ(got[0].kind, *c.kind) << c.args;
    EXPECT_EQ(got[0].level, c.level) << c.args;
    EXPECT_EQ(got[0].seconds, c.seconds) << c.args;
  }
}

TEST_F(MediaCommands, UndecodableArgumentsAreRefusedAndSendNothing) {
  // A `value` of the wrong type refuses the whole call, even for "toggle", which sends no value.
  auto string_value = call("media_control", R"({"action":"toggle","value":"1"})");
  EXPECT_FALSE(string_value.resolved);
  EXPECT_EQ(string_value.sentence,
            "invalid args `value` for command `media_control`: invalid type: string \"1\", expected f64");
  // Arguments without an action are refused too, and nothing may reach the channel from any of
  // these.
  EXPECT_FALSE(call("media_control", "{}").resolved);
  EXPECT_TRUE(sent().empty());
  auto bad_uri = call("media_play_track", R"({"uri":5})");
  EXPECT_FALSE(bad_uri.resolved);
  auto no_album = call("track_lyrics", R"({"title":"t","artist":"a"})");
  // The refusal sentence names the field, the command and the decoder's reason.
  EXPECT_EQ(no_album.sentence, "invalid args `album` for command `track_lyrics`: command track_lyrics missing required key album");
}

TEST_F(MediaCommands, NowPlayingAnswersTheSlotOffTheMainThread) {
  auto empty = call("now_playing", "{}");
  ASSERT_TRUE(empty.resolved);
  EXPECT_EQ(empty.reply.body, serialize_now_playing(NowPlaying{}));
  // The reply is built on another thread than the caller's, and it reports whatever the slot holds
  // at that moment.
  EXPECT_NE(empty.thread, std::this_thread::get_id());
  NowPlaying r;
  r.title = "Song";
  r.captured_at = 5;
  shared_.now_playing_slot.set(r);
  EXPECT_EQ(call("now_playing", "{}").reply.body, serialize_now_playing(r));
}

// Without `music_cli`, the queue answers "[]" and play_track answers "false". With a fake whose
// "play" gives output, play_track answers "true".
TEST_F(MediaCommands, QueueAndPlayTrackWithoutTheToolAnswerTheirFallbacks) {
  EXPECT_EQ(call("media_queue", "{}").reply.body, "[]");
  EXPECT_EQ(call("media_play_track", R"({"uri":"spotify:track:abcdefgh"})").reply.body, "false");

  auto cli = std::make_shared<testing::FakeMusicCli>();
  cli->outputs["play"] = "playing";
  ports_.music_cli = cli;
  EXPECT_EQ(call("media_play_track", R"({"uri":"spotify:track:abcdefgh"})").reply.body, "true");
}

}  // namespace
}  // namespace quorvel
