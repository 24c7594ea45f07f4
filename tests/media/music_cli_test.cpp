// The music tool's runner: found on $PATH, run by argument vector, cut off at its time limit.
#include "platform/linux/music_cli_linux.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "app/dispatcher.hpp"
#include "common/own_environment.hpp"
#include "fakes/recording_reply.hpp"
#include "media/queue.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace quorvel {
namespace {

using namespace std::chrono_literals;

class MusicCliTest : public ::testing::Test {
 protected:
  // A stand-in tool that behaves by its first argument.
  void install_tool() {
    const auto tool = dir_.path() / "spotify_cli";
    std::ofstream(tool) << "#!/bin/sh\n"
                           "case \"$1\" in\n"
                           "  echo) shift; for a in \"$@\"; do printf '[%s]' \"$a\"; done; echo; echo err >&2 ;;\n"
                           "  fail) echo output; exit 3 ;;\n"
                           "  hang) exec /bin/sleep 30 ;;\n"
                           "  env) printf '%s %s' \"${QUORVEL_TEST_OWN_CLI-unset}\" "
                           "\"${QUORVEL_TEST_USERS_CLI-unset}\" ;;\n"
                           "esac\n";
    chmod(tool.c_str(), 0755);
  }
  testing::TempDir dir_;
  testing::ScopedEnv path_{"PATH", dir_.path().c_str()};
};

TEST_F(MusicCliTest, RunsTheToolFoundOnThePathWithItsArguments) {
  auto cli = linux_impl::make_music_cli("spotify_cli", 2s);
  EXPECT_EQ(cli->run({"echo", "x"}), std::nullopt);  // not installed yet
  install_tool();
  EXPECT_EQ(cli->run({"echo", "a b", "$HOME", ";ls"}), "[a b][$HOME][;ls]\n");
  EXPECT_EQ(cli->run({"fail"}), std::nullopt);
}

// The tool gets our environment without what the program set for its own libraries.
TEST_F(MusicCliTest, TheToolInheritsNoneOfTheProgramsOwnVariables) {
  install_tool();
  testing::ScopedEnv users("QUORVEL_TEST_USERS_CLI", "theirs");
  set_own_variable("QUORVEL_TEST_USERS_CLI", "ours");
  set_own_variable("QUORVEL_TEST_OWN_CLI", "ours");
  EXPECT_EQ(linux_impl::make_music_cli("spotify_cli", 10s)->run({"env"}), "unset theirs");
}

TEST_F(MusicCliTest, AToolThatHangsIsStoppedAtTheLimit) {
  install_tool();
  auto cli = linux_impl::make_music_cli("spotify_cli", 300ms);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(cli->run({"hang"}), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
}

// A tool that hangs until the test ends it: the page's calls are answered off the main thread,
// a second queue call waits for the first instead of starting the tool again, and no two runs
// overlap.
TEST_F(MusicCliTest, AHungToolNeitherBlocksTheDispatcherNorRunsTwiceAtOnce) {
  const auto dir = dir_.path();
  const auto tool = dir / "spotify_cli";
  std::ofstream(tool) << "#!/bin/sh\n"
                         "cd '" << dir.string() << "'\n"
                         "echo \"$1\" >> runs\n"
                         "[ -e busy ] && echo overlap >> runs\n"
                         "touch busy\n"
                         "if [ \"$1\" = queue ]; then /bin/sleep 60 & echo $! > sleeper; wait; rm busy; exit 1; fi\n"
                         "rm busy\n"
                         "echo ok\n";
  chmod(tool.c_str(), 0755);
  auto lines = [&](const char* file) {
    std::vector<std::string> out;
    std::ifstream in(dir / file);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  };

  auto [sender, receiver] = MediaChannel::make();
  Shared shared(sender, std::chrono::steady_clock::now());
  Ports ports;
  ports.music_cli = linux_impl::make_music_cli("spotify_cli", 60s);
  Dispatcher dispatcher(shared, ports);
  auto send = [&](const char* name, const char* args) {
    auto [reply, log] = testing::recording_reply();
    CommandCall call = testing::json_call(name, args, std::move(reply));
    EXPECT_TRUE(dispatcher.invoke_handler(call));
    return log;
  };

  auto first = send("media_queue", "{}");
  ASSERT_TRUE(testing::wait_until([&] { return !lines("sleeper").empty(); }));
  auto second = send("media_queue", "{}");
  ASSERT_TRUE(testing::wait_until([] { return media_queue_callers_waiting() == 1; }))
      << "the second call did not wait for the read in progress";
  auto play = send("media_play_track", R"({"uri":"spotify:track:abcdefgh"})");
  // The dispatcher came back while the tool hangs.
  EXPECT_EQ(first->count() + second->count() + play->count(), 0u);

  testing::stop_process(std::stoi(lines("sleeper").at(0)));
  EXPECT_EQ(first->wait().reply.body, "[]");
  EXPECT_EQ(second->wait().reply.body, "[]");
  EXPECT_EQ(play->wait().reply.body, "true");
  EXPECT_NE(first->wait().thread, std::this_thread::get_id());
  EXPECT_EQ(lines("runs"), (std::vector<std::string>{"queue", "play"}));
}

}  // namespace
}  // namespace quorvel
