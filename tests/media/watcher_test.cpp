// The media watcher's turns driven by hand: reads a second apart, publication, commands, pending
// seeks, artwork and audio peaks.
#include "media/watcher.hpp"

#include <gtest/gtest.h>

#include "fake_media.hpp"
#include "fakes/recording_event_sink.hpp"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using testing::FakePeaks;
using testing::FakeSessions;

MediaSessionReading song(bool playing = true) {
  MediaSessionReading r;
  r.source = "spotify";
  r.is_playing = playing;
  r.can_next = true;
  r.title = "  Song  ";
  r.artist = "Artist";
  r.album = "";
  r.art_url = "file:///art.jpg";
  r.position_seconds = 10.0;
  r.end_seconds = 200.0;
  r.pid = 4242;
  return r;
}

class WatcherTest : public ::testing::Test {
 protected:
  WatcherTest()
      : sessions_(std::make_shared<FakeSessions>()),
        peaks_(std::make_shared<FakePeaks>()),
        events_(std::make_shared<testing::RecordingEventSink>()),
        shared_(std::make_shared<Shared>(channel_.first, std::chrono::steady_clock::now())),
        watcher_({sessions_, peaks_, events_, &clock_,
                  [this](Job job) {
                    if (defer_artwork_) artwork_jobs_.push_back(std::move(job));
                    else job();
                  }},
                 shared_) {
    sessions_->artwork["file:///art.jpg"] = "\xff\xd8jpeg";
  }

  // One wait that timed out, then the clock moves on by `later`.
  void idle_turn(std::chrono::milliseconds later = 1000ms) {
    watcher_.after_wait(std::nullopt);
    clock_.advance(later);
  }
  std::vector<std::string> updates() const { return events_->payloads("media-update"); }

  // Artwork readings run at once unless deferred; deferred ones wait here until a test runs them.
  bool defer_artwork_ = false;
  std::vector<Job> artwork_jobs_;

  std::pair<MediaChannel::Sender, MediaChannel::Receiver> channel_ = MediaChannel::make();
  testing::ManualClock clock_;
  std::shared_ptr<FakeSessions> sessions_;
  std::shared_ptr<FakePeaks> peaks_;
  std::shared_ptr<testing::RecordingEventSink> events_;
  std::shared_ptr<Shared> shared_;
  MediaWatcher watcher_;
};

TEST_F(WatcherTest, NoSessionPublishesNothingThenAPlayingTrackIsPublishedWithItsFields) {
  idle_turn();
  EXPECT_TRUE(updates().empty());

  sessions_->players["org.mpris.MediaPlayer2.spotify"] = song();
  peaks_->levels["spotify"] = 0.1f;
  peaks_->volumes["spotify"] = 0.5f;
  idle_turn();
  ASSERT_EQ(updates().size(), 1u);
  const NowPlaying slot = shared_->now_playing_slot.get();
  EXPECT_EQ(updates()[0], serialize_now_playing(slot));
  EXPECT_TRUE(slot.is_playing);
  EXPECT_EQ(slot.title, "Song");
  EXPECT_EQ(slot.album, std::nullopt);  // blank after trimming
  EXPECT_EQ(slot.artwork_url, "data:image/jpeg;base64,/9hqcGVn");
  EXPECT_EQ(slot.position, 10.0);
  EXPECT_EQ(slot.duration, 200.0);
  EXPECT_EQ(slot.source, "spotify");
  EXPECT_EQ(slot.volume, 0.5f);
  EXPECT_TRUE(slot.can_next);
  EXPECT_EQ(slot.captured_at, clock_.unix_ms() - 1000);
}

TEST_F(WatcherTest, AnIdleLoopWaitsUntilTheNextReadAndAPlayingOneAtThePeakPeriod) {
  watcher_.after_wait(std::nullopt);  // nothing plays: the players are read again a second later
  EXPECT_EQ(watcher_.next_wait(), 1000ms);
  clock_.advance(400ms);
  EXPECT_EQ(watcher_.next_wait(), 600ms);
  clock_.advance(700ms);
  EXPECT_EQ(watcher_.next_wait(), 0ms);
  sessions_->players["org.mpris.MediaPlayer2.spotify"] = song();
  watcher_.after_wait(std::nullopt);
  EXPECT_EQ(watcher_.next_wait(), kMediaCommandWait);
}

TEST_F(WatcherTest, ReadsAreASecondApartAndClockPacedProgressIsNotPublished) {
  sessions_->players["org.mpris.MediaPlayer2.spotify"] = song();
  idle_turn(100ms);
  ASSERT_EQ(updates().size(), 1u);
  for (int i = 0; i < 9; ++i) idle_turn(100ms);  // inside the second: no read at all
  sessions_->players["org.mpris.MediaPlayer2.spotify"].title = "Other";
  idle_turn(100ms);  // the wait that ends the second reads: a new title
  EXPECT_EQ(updates().size(), 2u);
  clock_.advance(900ms);  // the next read is a second after that one

  auto& player = sessions_->players["org.mpris.MediaPlayer2.spotify"];
  player.position_seconds = 11.1;  // advanced with the clock (1.1 s)
  idle_turn();
  EXPECT_EQ(updates().size(), 2u);
  player.position_seconds = 50.0;  // the user jumped
  idle_turn();
  EXPECT_EQ(updates().size(), 3u);
}

TEST_F(WatcherTest, ShortOrMissingEndTimeGivesNoPositionAndAVanishedPlayerPublishesTheEmptyRecord) {
  MediaSessionReading stream = song();
  stream.end_seconds = 1.0;
  sessions_->players["org.mpris.MediaPlayer2.vlc"] = stream;
  idle_turn();
  NowPlaying slot = shared_->now_playing_slot.get();
  EXPECT_EQ(slot.duration, std::nullopt);
  EXPECT_EQ(slot.position, std::nullopt);

  sessions_->players.clear();
  idle_turn();
  EXPECT_EQ(updates().back(), serialize_now_playing(NowPlaying{}));
  idle_turn();
  EXPECT_EQ(updates().size(), 2u);
}

TEST_F(WatcherTest, TheCurrentSessionIsKeptWhilePausedUnlessAnotherPlays) {
  struct Case {
    const char* current;  // "": the desktop has no current session
    bool current_plays;
    bool other_plays;
    const char* chosen;
  };
  const Case cases[] = {
      {"zzz", true, true, "zzz"},   // the current one plays
      {"zzz", false, true, "aaa"},  // paused, while another plays
      {"zzz", false, false, "zzz"}, // paused, and nothing else plays: it stays
      {"", false, false, "aaa"},    // no current session: the first one
      {"", false, true, "aaa"},
  };
  for (const Case& c : cases) {
    sessions_->players["org.mpris.MediaPlayer2.aaa"] = song(c.other_plays);
    sessions_->players["org.mpris.MediaPlayer2.zzz"] = song(c.current_plays);
    sessions_->current.reset();
    if (*c.current) sessions_->current = std::string("org.mpris.MediaPlayer2.") + c.current;
    EXPECT_EQ(watcher_.choose_media_session(), std::string("org.mpris.MediaPlayer2.") + c.chosen)
        << c.current << " " << c.current_plays << " " << c.other_plays;
  }
}

TEST_F(WatcherTest, CommandsReachTheChosenSession) {
  sessions_->players["org.mpris.MediaPlayer2.aaa"] = song(false);
  sessions_->players["org.mpris.MediaPlayer2.zzz"] = song(true);
  sessions_->current = "org.mpris.MediaPlayer2.aaa";
  using Kind = MediaCommand::Kind;
  watcher_.after_wait(MediaCommand{Kind::Toggle});
  watcher_.after_wait(MediaCommand{Kind::Next});
  watcher_.after_wait(MediaCommand{Kind::Previous});
  EXPECT_EQ(sessions_->requests,
            (std::vector<std::string>{"play_pause org.mpris.MediaPlayer2.zzz", "next org.mpris.MediaPlayer2.zzz",
                                      "previous org.mpris.MediaPlayer2.zzz"}));
}

// The volume is the player's own audio stream's: the stream of its process or of a process it
// started wins over one that only matches by name; without a stream it is null.
TEST_F(WatcherTest, VolumeIsThatOfThePlayersOwnStream) {
  sessions_->players["org.mpris.MediaPlayer2.spotify"] = song();
  idle_turn();
  EXPECT_EQ(shared_->now_playing_slot.get().volume, std::nullopt);  // no stream at all
  watcher_.after_wait(MediaCommand{MediaCommand::Kind::Volume, 0.25f});
  EXPECT_TRUE(peaks_->requests.empty());
  clock_.advance(1000ms);

  peaks_->levels["spotify-helper"] = 0.1f;
  peaks_->volumes["spotify-helper"] = 0.9f;
  peaks_->levels["renderer"] = 0.1f;
  peaks_->volumes["renderer"] = 0.4f;
  peaks_->pids["renderer"] = {4300, 4242, 1000};  // a child of the player's process
  idle_turn();
  EXPECT_EQ(shared_->now_playing_slot.get().volume, 0.4f);
  watcher_.after_wait(MediaCommand{MediaCommand::Kind::Volume, 0.25f});
  EXPECT_EQ(peaks_->requests, std::vector<std::string>{"set_volume renderer 0.250000"});
  idle_turn();
  EXPECT_EQ(shared_->now_playing_slot.get().volume, 0.25f);

  // Without a process to go by, the application's name decides.
  peaks_->levels.erase("renderer");
  sessions_->players["org.mpris.MediaPlayer2.spotify"].pid.reset();
  idle_turn();
  EXPECT_EQ(shared_->now_playing_slot.get().volume, 0.9f);
}

TEST_F(WatcherTest, OpenRaisesOnlyTheMusicServicesPlayer) {
  sessions_->players["org.mpris.MediaPlayer2.firefox.instance_1_2"] = song();
  sessions_->players["org.mpris.MediaPlayer2.firefox.instance_1_2"].source = "firefox.instance_1_2";
  watcher_.after_wait(MediaCommand{MediaCommand::Kind::Open});  // nothing read yet
  idle_turn();
  watcher_.after_wait(MediaCommand{MediaCommand::Kind::Open});  // a browser was last seen
  EXPECT_TRUE(sessions_->requests.empty());

  sessions_->players.clear();
  sessions_->players["org.mpris.MediaPlayer2.spotify"] = song();
  clock_.advance(1000ms);
  idle_turn();  // reads the music service's player
  watcher_.after_wait(MediaCommand{MediaCommand::Kind::Open});
  EXPECT_EQ(sessions_->requests, std::vector<std::string>{"raise org.mpris.MediaPlayer2.spotify"});
}

TEST_F(WatcherTest, ASeekIsReportedAtItsTargetUntilThePlayerLands) {
  sessions_->players["org.mpris.MediaPlayer2.spotify"] = song();
  idle_turn();
  watcher_.after_wait(MediaCommand{MediaCommand::Kind::Seek, 0.0f, 60.0});
  EXPECT_EQ(sessions_->requests.back(), "set_position org.mpris.MediaPlayer2.spotify 60.000000");
  // The read in that same turn still sees the old position: the target is published.
  EXPECT_EQ(shared_->now_playing_slot.get().position, 60.0);
  clock_.advance(1000ms);
  sessions_->players["org.mpris.MediaPlayer2.spotify"].position_seconds = 61.0;
  watcher_.after_wait(std::nullopt);
  EXPECT_EQ(shared_->now_playing_slot.get().position, 60.0);  // landed within 1.5 s: no jump to tell
}

TEST_F(WatcherTest, ArtworkIsReadOncePerTitleAndArtist) {
  sessions_->players["org.mpris.MediaPlayer2.spotify"] = song();
  idle_turn();
  sessions_->players["org.mpris.MediaPlayer2.spotify"].position_seconds = 100.0;
  idle_turn();
  EXPECT_EQ(sessions_->artwork_reads, 1);
  sessions_->players["org.mpris.MediaPlayer2.spotify"].title = "Next";
  sessions_->players["org.mpris.MediaPlayer2.spotify"].art_url = "file:///missing.jpg";
  idle_turn();
  EXPECT_EQ(sessions_->artwork_reads, 2);
  EXPECT_EQ(shared_->now_playing_slot.get().artwork_url, std::nullopt);
  idle_turn();
  EXPECT_EQ(sessions_->artwork_reads, 2);  // an unreadable artwork stays null for the pair
}

// A slow artwork server must not hold the track back: the record goes out without artwork, and
// again with it once the reading ends.
TEST_F(WatcherTest, ArtworkIsReadInTheBackgroundAndPublishedWhenItArrives) {
  defer_artwork_ = true;
  auto& player = sessions_->players["org.mpris.MediaPlayer2.spotify"] = song();
  idle_turn();
  ASSERT_EQ(updates().size(), 1u);
  EXPECT_EQ(shared_->now_playing_slot.get().title, "Song");
  EXPECT_EQ(shared_->now_playing_slot.get().artwork_url, std::nullopt);
  ASSERT_EQ(artwork_jobs_.size(), 1u);
  EXPECT_EQ(sessions_->artwork_reads, 0);

  player.title = "Song 2";  // same art url, still being read: not read a second time
  idle_turn();
  EXPECT_EQ(updates().size(), 2u);
  EXPECT_EQ(artwork_jobs_.size(), 1u);

  artwork_jobs_[0]();
  watcher_.after_wait(std::nullopt);  // published at once, not a second later
  ASSERT_EQ(updates().size(), 3u);
  EXPECT_EQ(shared_->now_playing_slot.get().title, "Song 2");
  EXPECT_EQ(shared_->now_playing_slot.get().artwork_url, "data:image/jpeg;base64,/9hqcGVn");
  clock_.advance(1000ms);

  // A reading that ends after the track changed is dropped.
  sessions_->artwork["file:///other.jpg"] = "other";
  player.title = "Song 3";
  player.art_url = "file:///other.jpg";
  idle_turn();
  ASSERT_EQ(artwork_jobs_.size(), 2u);
  player.title = "Song 4";
  player.art_url.reset();
  idle_turn();
  const std::size_t published = updates().size();
  artwork_jobs_[1]();
  idle_turn();
  EXPECT_EQ(updates().size(), published);
  EXPECT_EQ(shared_->now_playing_slot.get().artwork_url, std::nullopt);
  EXPECT_EQ(artwork_jobs_.size(), 2u);
}

TEST_F(WatcherTest, PeaksFollowThePlayingTrackOnlyWhileTheNotchIsNotHovered) {
  peaks_->levels["spotify"] = 0.75f;
  peaks_->levels["chromium"] = 0.2f;
  idle_turn();  // nothing plays
  EXPECT_TRUE(events_->payloads("audio-peak").empty());

  sessions_->players["org.mpris.MediaPlayer2.spotify"] = song();
  idle_turn(100ms);  // the read publishes a playing track; peaks start with the next wait
  watcher_.after_wait(std::nullopt);
  EXPECT_EQ(events_->payloads("audio-peak"), std::vector<std::string>{"0.75"});

  shared_->hovered = true;
  watcher_.after_wait(std::nullopt);
  EXPECT_EQ(events_->payloads("audio-peak").size(), 1u);
  shared_->hovered = false;

  // The stream found is kept; a stream that went away is searched for again.
  peaks_->reads.clear();
  watcher_.after_wait(std::nullopt);
  EXPECT_EQ(peaks_->reads, std::vector<std::string>{"spotify"});
  peaks_->levels.erase("spotify");
  peaks_->levels["spotify.bin"] = 0.5f;
  watcher_.after_wait(std::nullopt);
  EXPECT_EQ(events_->payloads("audio-peak").back(), "0.5");

  sessions_->players["org.mpris.MediaPlayer2.spotify"].is_playing = false;
  clock_.advance(1000ms);
  watcher_.after_wait(std::nullopt);  // publishes the pause
  const auto sent = events_->payloads("audio-peak").size();
  watcher_.after_wait(std::nullopt);
  EXPECT_EQ(events_->payloads("audio-peak").size(), sent);
}

TEST(MediaWatchLoop, CommandsSentThroughTheChannelReachThePlayer) {
  auto sessions = std::make_shared<FakeSessions>();
  sessions->players["org.mpris.MediaPlayer2.vlc"] = song();
  auto [sender, receiver] = MediaChannel::make();
  auto shared = std::make_shared<Shared>(sender, std::chrono::steady_clock::now());
  MediaWatcher watcher({sessions, nullptr, std::make_shared<testing::RecordingEventSink>()}, shared);
  sender.send(MediaCommand{MediaCommand::Kind::Next});
  watcher.after_wait(receiver.receive_for(kMediaCommandWait));
  EXPECT_EQ(sessions->requests, std::vector<std::string>{"next org.mpris.MediaPlayer2.vlc"});
}

}  // namespace
}  // namespace quorvel
