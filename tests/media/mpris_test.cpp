// The MPRIS adapter against stand-in players on a private bus, and the watcher over it.
#include "platform/linux/mpris_linux.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "fake_media.hpp"
#include "fakes/recording_event_sink.hpp"
#include "media/watcher.hpp"
#include "support/https_server.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace quorvel {
namespace {

using testing::ChildProcess;

// The players' desktop entries live in a data folder of this program's own. GLib reads
// XDG_DATA_HOME once, so it is set before anything can ask.
const testing::TempDir& data_home() {
  static const testing::TempDir dir;
  return dir;
}
[[maybe_unused]] const bool data_home_set = [] {
  ::setenv("XDG_DATA_HOME", data_home().path().c_str(), 1);
  return true;
}();

class MprisTest : public ::testing::Test {
 protected:
  MprisTest() : bus_({"dbus-daemon", "--session", "--nofork", "--print-address=1"}), address_(bus_.next_line()) {
    art_ = dir_.path() / "cover art.jpg";
    std::ofstream(art_, std::ios::binary) << "\xff\xd8\xff\xe0jpeg";
  }

  std::unique_ptr<ChildProcess> player(const std::string& name, const std::string& status, const std::string& art = "",
                                       const std::vector<std::string>& options = {}) {
    std::vector<std::string> argv = {"/usr/bin/python3", testing::fixture_path("media/fake_player.py").string(),
                                     address_, name, status};
    if (!art.empty()) argv.push_back(art);
    argv.insert(argv.end(), options.begin(), options.end());
    auto p = std::make_unique<ChildProcess>(argv);
    EXPECT_EQ(p->next_line(), "ready") << name;
    return p;
  }
  // An adapter on `address` that waits for its connection and its players' answers as long as a
  // loaded machine may need (the program's own limit is a few hundred milliseconds).
  static std::shared_ptr<MediaSessions> sessions_on(const std::string& address,
                                                    std::chrono::milliseconds call_wait = std::chrono::seconds(10)) {
    return linux_impl::make_mpris_sessions(address, std::chrono::seconds(10), call_wait);
  }
  std::string art_uri() const { return "file://" + std::string(dir_.path()) + "/cover%20art.jpg"; }

  testing::TempDir dir_;
  std::filesystem::path art_;
  ChildProcess bus_;
  std::string address_;
};

TEST_F(MprisTest, ListsReadsAndFollowsPlayersComingAndGoing) {
  ASSERT_FALSE(address_.empty());
  auto sessions = sessions_on(address_);
  EXPECT_TRUE(sessions->sessions().empty());

  // Players that come later are learnt from the bus's signals, which arrive on their own time.
  auto vlc = player("vlc", "Paused");
  auto spotify = player("spotify", "Playing", art_uri());
  const std::vector<std::string> both = {"org.mpris.MediaPlayer2.spotify", "org.mpris.MediaPlayer2.vlc"};
  EXPECT_TRUE(testing::wait_until([&] { return sessions->sessions() == both; }));
  EXPECT_TRUE(sessions->session_is_playing("org.mpris.MediaPlayer2.spotify"));
  EXPECT_FALSE(sessions->session_is_playing("org.mpris.MediaPlayer2.vlc"));

  auto r = sessions->read_session("org.mpris.MediaPlayer2.spotify");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->source, "spotify");
  EXPECT_TRUE(r->is_playing);
  EXPECT_TRUE(r->can_next);
  EXPECT_FALSE(r->can_previous);
  EXPECT_EQ(r->title, " Night Drive ");
  EXPECT_EQ(r->artist, "Neon, Guest");
  EXPECT_EQ(r->album, "Roads");
  EXPECT_EQ(r->art_url, art_uri());
  EXPECT_EQ(r->position_seconds, 42.5);
  EXPECT_EQ(r->end_seconds, 245.0);
  EXPECT_EQ(r->pid, static_cast<std::uint32_t>(spotify->pid()));

  EXPECT_EQ(sessions->read_artwork(art_uri(), 1024), "\xff\xd8\xff\xe0jpeg");
  EXPECT_EQ(sessions->read_artwork(art_uri(), 4), std::nullopt);  // over the limit
  EXPECT_EQ(sessions->read_artwork("file:///nonexistent.jpg", 1024), std::nullopt);

  spotify->stop();
  EXPECT_TRUE(testing::wait_until(
      [&] { return sessions->sessions() == std::vector<std::string>{"org.mpris.MediaPlayer2.vlc"}; }));
  EXPECT_EQ(sessions->read_session("org.mpris.MediaPlayer2.spotify"), std::nullopt);
  auto later = player("firefox.instance_1_7", "Stopped");
  EXPECT_TRUE(testing::wait_until([&] { return sessions->sessions().size() == 2u; }));
  EXPECT_EQ(sessions->read_session("org.mpris.MediaPlayer2.firefox.instance_1_7")->source, "firefox.instance_1_7");
}

// A bus name the page's short-name rules do not know would show as its last piece
// ("instance4242"): the page is given the player's Identity, else its desktop entry's Name.
TEST_F(MprisTest, PlayersTheBusNameDoesNotNameAreKnownByTheirIdentity) {
  ASSERT_FALSE(address_.empty());
  std::filesystem::create_directories(data_home().path() / "applications");
  std::ofstream(data_home().path() / "applications" / "org.example.Tunes.desktop")
      << "[Desktop Entry]\nType=Application\nName=Tunes\nExec=true\n";
  auto chromium = player("chromium.instance4242", "Playing", "", {"--identity=Chromium"});
  auto tunes = player("tunes", "Paused", "", {"--identity="});
  ChildProcess tunes_with_entry({"/usr/bin/python3", testing::fixture_path("media/fake_player.py").string(), address_,
                                 "tunes2", "Paused", "--identity=", "--desktop-entry=org.example.Tunes"});
  ASSERT_EQ(tunes_with_entry.next_line(), "ready");
  auto firefox = player("firefox.instance_1_7", "Paused", "", {"--identity=Mozilla Firefox"});
  auto sessions = sessions_on(address_);
  ASSERT_TRUE(testing::wait_until([&] { return sessions->sessions().size() == 4u; }));

  const std::pair<const char*, const char*> cases[] = {
      {"chromium.instance4242", "Chromium"},
      {"tunes2", "Tunes"},                              // no Identity: the desktop entry's Name
      {"tunes", "tunes"},                               // neither: the bus name
      {"firefox.instance_1_7", "firefox.instance_1_7"},  // the page names it Firefox itself
  };
  for (auto [bus_name, source] : cases) {
    auto r = sessions->read_session(std::string("org.mpris.MediaPlayer2.") + bus_name);
    ASSERT_TRUE(r) << bus_name;
    EXPECT_EQ(r->source, source) << bus_name;
  }

  auto events = std::make_shared<testing::RecordingEventSink>();
  auto [sender, receiver] = MediaChannel::make();
  auto shared = std::make_shared<Shared>(sender, std::chrono::steady_clock::now());
  MediaWatcher watcher({sessions, nullptr, events}, shared);
  watcher.after_wait(std::nullopt);
  EXPECT_EQ(shared->now_playing_slot.get().source, "Chromium");
}

TEST_F(MprisTest, RequestsReachThePlayer) {
  ASSERT_FALSE(address_.empty());
  auto sessions = sessions_on(address_);
  auto vlc = player("vlc", "Playing");
  const std::string s = "org.mpris.MediaPlayer2.vlc";
  sessions->play_pause(s);
  EXPECT_EQ(vlc->next_line(), "PlayPause");
  sessions->next(s);
  EXPECT_EQ(vlc->next_line(), "Next");
  sessions->previous(s);
  EXPECT_EQ(vlc->next_line(), "Previous");
  sessions->set_position(s, 60.25);
  EXPECT_EQ(vlc->next_line(), "SetPosition /track/1 60250000");
  sessions->raise(s);
  EXPECT_EQ(vlc->next_line(), "Raise");

  // A player without track ids is moved by the distance from where it is (42.5 s).
  auto browser = player("chromium.instance7", "Playing", "", {"--no-trackid"});
  sessions->set_position("org.mpris.MediaPlayer2.chromium.instance7", 60.25);
  EXPECT_EQ(browser->next_line(), "Seek 17750000");

  // Distances beyond 64 bits of microseconds go as far as they can, the right way.
  struct Row {
    const char* position;  // what the player reports, in microseconds
    double seconds;
    const char* seek;
  } rows[] = {
      {"--position=0", 1e300, "Seek 9223372036854775807"},
      {"--position=-5000000", 1e300, "Seek 9223372036854775807"},
      {"--position=-9223372036854775808", 9.3e12, "Seek 9223372036854775807"},
      {"--position=9223372036854775807", 0, "Seek -9223372036854775807"},
  };
  for (const auto& row : rows) {
    const std::string name = "mpv.far" + std::to_string(&row - rows);
    auto far = player(name, "Playing", "", {"--no-trackid", row.position});
    sessions->set_position("org.mpris.MediaPlayer2." + name, row.seconds);
    EXPECT_EQ(far->next_line(), row.seek) << row.position << " to " << row.seconds << " s";
  }
}

// Two players as a desktop has them: the one the user last started or controlled stays the
// notch's player while paused, whatever the names' order.
TEST_F(MprisTest, TheMostRecentlyActivePlayerStaysCurrentWhilePaused) {
  ASSERT_FALSE(address_.empty());
  auto spotify = player("spotify", "Playing");
  auto browser = player("chromium.instance7", "Paused");
  auto events = std::make_shared<testing::RecordingEventSink>();
  auto [sender, receiver] = MediaChannel::make();
  auto shared = std::make_shared<Shared>(sender, std::chrono::steady_clock::now());
  MediaWatcher watcher({sessions_on(address_), nullptr, events}, shared);
  const std::string spotify_name = "org.mpris.MediaPlayer2.spotify";
  const std::string browser_name = "org.mpris.MediaPlayer2.chromium.instance7";

  watcher.after_wait(std::nullopt);
  EXPECT_EQ(shared->now_playing_slot.get().source, "spotify");
  watcher.after_wait(MediaCommand{MediaCommand::Kind::Toggle});  // pauses Spotify
  EXPECT_EQ(spotify->next_line(), "PlayPause");
  EXPECT_EQ(watcher.choose_media_session(), spotify_name);
  watcher.after_wait(MediaCommand{MediaCommand::Kind::Toggle});  // resumes Spotify
  EXPECT_EQ(spotify->next_line(), "PlayPause");

  // Started elsewhere, the browser becomes current; then Spotify, started after it.
  auto external_toggle = [&](const std::string& name) {
    EXPECT_EQ(testing::run_command({"gdbus", "call", "--address", address_, "--dest", name, "--object-path",
                                    "/org/mpris/MediaPlayer2", "--method", "org.mpris.MediaPlayer2.Player.PlayPause"}),
              0);
  };
  external_toggle(spotify_name);  // paused: the browser does not play yet, Spotify stays
  EXPECT_EQ(watcher.choose_media_session(), spotify_name);
  external_toggle(browser_name);
  EXPECT_EQ(watcher.choose_media_session(), browser_name);
  external_toggle(spotify_name);
  EXPECT_EQ(watcher.choose_media_session(), spotify_name);
  EXPECT_EQ(spotify->next_line(), "PlayPause");
}

// A player that is alive on the bus but stopped answering costs one short wait, is left out while
// frozen, and comes back once it answers again.
TEST_F(MprisTest, AFrozenPlayerIsSkippedAndComesBackWhenItAnswers) {
  ASSERT_FALSE(address_.empty());
  auto frozen = player("aaa", "Playing");
  auto spotify = player("spotify", "Playing");
  ASSERT_EQ(::kill(frozen->pid(), SIGSTOP), 0);
  auto events = std::make_shared<testing::RecordingEventSink>();
  auto [sender, receiver] = MediaChannel::make();
  auto shared = std::make_shared<Shared>(sender, std::chrono::steady_clock::now());
  // The limit stands in for the program's few hundred milliseconds, long enough that the answering
  // player always keeps to it.
  constexpr auto limit = std::chrono::seconds(5);
  auto sessions = sessions_on(address_, limit);
  testing::ManualClock clock;
  MediaWatcher watcher({sessions, nullptr, events, &clock}, shared);

  // Each call used to wait for the frozen player: a turn makes several, so that cost two limits at
  // least in the first turn and one in every later turn. Now the first waits one limit, while the
  // players are asked together, and the later ones do not wait for it at all.
  for (int turn = 0; turn < 3; ++turn) {
    const auto started = std::chrono::steady_clock::now();
    watcher.after_wait(std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - started, turn == 0 ? 2 * limit : limit) << "turn " << turn;
    EXPECT_EQ(shared->now_playing_slot.get().source, "spotify") << "turn " << turn;
    clock.advance(std::chrono::seconds(1));
  }
  EXPECT_EQ(sessions->sessions(), std::vector<std::string>{"org.mpris.MediaPlayer2.spotify"});

  ASSERT_EQ(::kill(frozen->pid(), SIGCONT), 0);
  EXPECT_TRUE(testing::wait_until([&] { return sessions->sessions().size() == 2; }));
}

TEST_F(MprisTest, TheWatcherPublishesThePlayingPlayersTrackWithItsArtwork) {
  ASSERT_FALSE(address_.empty());
  auto idle = player("aaa", "Paused");
  auto spotify = player("spotify", "Playing", art_uri());
  auto events = std::make_shared<testing::RecordingEventSink>();
  auto [sender, receiver] = MediaChannel::make();
  auto shared = std::make_shared<Shared>(sender, std::chrono::steady_clock::now());
  MediaWatcher watcher({sessions_on(address_), nullptr, events}, shared);
  sender.send(MediaCommand{MediaCommand::Kind::Toggle});
  watcher.after_wait(receiver.receive_for(kMediaCommandWait));
  EXPECT_EQ(spotify->next_line(), "PlayPause");

  NowPlaying slot = shared->now_playing_slot.get();
  EXPECT_FALSE(slot.is_playing);  // the toggle paused it; it stays the player shown
  EXPECT_EQ(slot.title, "Night Drive");
  EXPECT_EQ(slot.artist, "Neon, Guest");
  EXPECT_EQ(slot.duration, 245.0);
  EXPECT_EQ(slot.source, "spotify");
  // The artwork is read in the background and comes with a later turn.
  EXPECT_TRUE(testing::wait_until([&] {
    watcher.after_wait(std::nullopt);
    return shared->now_playing_slot.get().artwork_url.has_value();
  }));
  EXPECT_EQ(shared->now_playing_slot.get().artwork_url, "data:image/jpeg;base64,/9j/4GpwZWc=");
  EXPECT_EQ(events->payloads("media-update").back(), serialize_now_playing(shared->now_playing_slot.get()));
}

// A session bus that takes the connection and never answers holds up neither the watcher's turns
// nor its commands; once a bus that answers is at that address, its players are seen.
TEST_F(MprisTest, ASessionBusThatNeverAnswersHoldsNothingUp) {
  const std::string path = (dir_.path() / "bus").string();
  testing::ScopedEnv session_bus("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + path).c_str());
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un where{};
  where.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof(where.sun_path));
  std::memcpy(where.sun_path, path.c_str(), path.size());
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&where), sizeof(where)), 0);
  ASSERT_EQ(::listen(listener, 8), 0);  // connections wait in the backlog, never answered

  auto events = std::make_shared<testing::RecordingEventSink>();
  auto [sender, receiver] = MediaChannel::make();
  auto shared = std::make_shared<Shared>(sender, std::chrono::steady_clock::now());
  constexpr auto connect_wait = std::chrono::seconds(2);
  auto sessions = linux_impl::make_mpris_sessions({}, connect_wait);
  testing::ManualClock clock;
  MediaWatcher watcher({sessions, nullptr, events, &clock}, shared);
  // Setting up the connection used to wait for the bus without any limit. A turn asks for the
  // connection several times, yet only the ask that starts an attempt waits for it.
  for (int turn = 0; turn < 3; ++turn) {
    const auto started = std::chrono::steady_clock::now();
    watcher.after_wait(MediaCommand{MediaCommand::Kind::Toggle});
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2 * connect_wait) << "turn " << turn;
    clock.advance(std::chrono::seconds(1));
  }
  EXPECT_TRUE(events->payloads("media-update").empty());

  // The silent bus goes away and one that answers takes its address.
  ::close(listener);
  ::unlink(path.c_str());
  ChildProcess bus({"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + path, "--print-address=1"});
  const std::string address = bus.next_line();
  ASSERT_FALSE(address.empty());
  ChildProcess spotify({"/usr/bin/python3", testing::fixture_path("media/fake_player.py").string(), address, "spotify",
                        "Playing"});
  ASSERT_EQ(spotify.next_line(), "ready");
  EXPECT_TRUE(testing::wait_until(
      [&] { return sessions->sessions() == std::vector<std::string>{"org.mpris.MediaPlayer2.spotify"}; },
      std::chrono::seconds(20)));
}

// An artwork server that accepts and never answers holds neither the track nor the turn back;
// one that answers brings the artwork with a later update.
TEST_F(MprisTest, AHangingArtworkServerDelaysOnlyTheArtwork) {
  ASSERT_FALSE(address_.empty());
  testing::ScopedTestCa trust;
  auto server = testing::TestServer::start(testing::TestServer::Scheme::Https);
  server->on("/hang.jpg", testing::TestResponse::hang());
  server->on("/cover.jpg", testing::TestResponse{.body = "\xff\xd8jpeg", .content_type = "image/jpeg"});
  auto events = std::make_shared<testing::RecordingEventSink>();
  auto [sender, receiver] = MediaChannel::make();
  auto shared = std::make_shared<Shared>(sender, std::chrono::steady_clock::now());
  testing::ManualClock clock;
  MediaWatcher watcher({sessions_on(address_), nullptr, events, &clock}, shared);

  {
    auto hanging = player("spotify", "Playing", server->base_url() + "/hang.jpg");
    // The download used to run inside the turn until the client gave up after 8 s.
    for (int turn = 0; turn < 2; ++turn) {
      const auto started = std::chrono::steady_clock::now();
      watcher.after_wait(std::nullopt);
      EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4)) << "turn " << turn;
      clock.advance(std::chrono::seconds(1));
    }
    ASSERT_EQ(events->payloads("media-update").size(), 1u);
    const NowPlaying slot = shared->now_playing_slot.get();
    EXPECT_EQ(slot.title, "Night Drive");
    EXPECT_TRUE(slot.is_playing);
    EXPECT_EQ(slot.artwork_url, std::nullopt);
    EXPECT_TRUE(testing::wait_until([&] { return server->requests_to("/hang.jpg").size() == 1; }));
  }
  // Another track, whose artwork answers.
  EXPECT_TRUE(testing::wait_until([&] {
    watcher.after_wait(std::nullopt);
    clock.advance(std::chrono::seconds(1));
    return !shared->now_playing_slot.get().title;
  }));
  auto answering = player("spotify", "Playing", server->base_url() + "/cover.jpg", {"--title=Day Drive"});
  EXPECT_TRUE(testing::wait_until([&] {
    watcher.after_wait(std::nullopt);
    clock.advance(std::chrono::seconds(1));
    return shared->now_playing_slot.get().artwork_url.has_value();
  }));
  EXPECT_EQ(shared->now_playing_slot.get().artwork_url, "data:image/jpeg;base64,/9hqcGVn");
  EXPECT_EQ(server->requests_to("/hang.jpg").size(), 1u);
  EXPECT_EQ(server->requests_to("/cover.jpg").size(), 1u);
}

}  // namespace
}  // namespace quorvel
