// The music tool's runner: found on $PATH, run by argument vector, cut off at its time limit.
#include "platform/linux/music_cli_linux.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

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

TEST_F(MusicCliTest, AToolThatHangsIsStoppedAtTheLimit) {
  install_tool();
  auto cli = linux_impl::make_music_cli("spotify_cli", 300ms);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(cli->run({"hang"}), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
}

}  // namespace
}  // namespace quorvel
