// The GeoClue2 adapter against a stand-in GeoClue service on a private bus.
#include "platform/linux/location_geoclue.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/temp_dir.hpp"

extern char** environ;

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A child process whose first output line is read back.
class Child {
 public:
  Child(std::vector<std::string> argv) {
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    char c;
    while (pid_ && read(out[0], &c, 1) == 1 && c != '\n') first_line_.push_back(c);
    close(out[0]);
  }
  ~Child() {
    if (pid_) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  const std::string& first_line() const { return first_line_; }

 private:
  pid_t pid_ = 0;
  std::string first_line_;
};

class GeoClueTest : public ::testing::Test {
 protected:
  GeoClueTest() : bus_({"dbus-daemon", "--session", "--nofork", "--print-address=1"}) {}

  std::unique_ptr<Child> start_service(std::vector<std::string> mode) {
    std::vector<std::string> argv = {"/usr/bin/python3", testing::fixture_path("weather/fake_geoclue.py").string(),
                                     bus_.first_line()};
    argv.insert(argv.end(), mode.begin(), mode.end());
    auto service = std::make_unique<Child>(argv);
    EXPECT_EQ(service->first_line(), "ready");
    return service;
  }

  Child bus_;
};

TEST_F(GeoClueTest, ReadsTheAnnouncedFix) {
  ASSERT_FALSE(bus_.first_line().empty());
  auto service = start_service({"fix", "52.52", "-13.405"});
  linux_impl::GeoClueLocation geoclue(bus_.first_line());
  auto fix = geoclue.current_position(5s);
  ASSERT_TRUE(fix.has_value());
  EXPECT_DOUBLE_EQ(fix->latitude, 52.52);
  EXPECT_DOUBLE_EQ(fix->longitude, -13.405);
}

TEST_F(GeoClueTest, DeniedOrAbsentGivesNothingAtOnce) {
  ASSERT_FALSE(bus_.first_line().empty());
  linux_impl::GeoClueLocation geoclue(bus_.first_line());
  auto started = Clock::now();
  EXPECT_FALSE(geoclue.current_position(5s).has_value());  // no service on the bus
  {
    auto service = start_service({"deny"});
    EXPECT_FALSE(geoclue.current_position(5s).has_value());
  }
  EXPECT_LT(Clock::now() - started, 3s);
  linux_impl::GeoClueLocation no_bus("unix:path=/nonexistent/quorvel-bus");
  EXPECT_FALSE(no_bus.current_position(5s).has_value());
}

TEST_F(GeoClueTest, ASilentOrStalledServiceIsCutOffAtTheBound) {
  ASSERT_FALSE(bus_.first_line().empty());
  linux_impl::GeoClueLocation geoclue(bus_.first_line());
  for (const char* mode : {"silent", "stall"}) {
    auto service = start_service({mode});
    auto started = Clock::now();
    EXPECT_FALSE(geoclue.current_position(600ms).has_value()) << mode;
    auto took = Clock::now() - started;
    EXPECT_GE(took, 550ms) << mode;
    EXPECT_LT(took, 2s) << mode;
  }
}

}  // namespace
}  // namespace quorvel
