// The GeoClue2 adapter against a stand-in GeoClue service on a private bus.
#include "platform/linux/location_geoclue.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A child process whose first output line is read back.
class Child {
 public:
  explicit Child(std::vector<std::string> argv) : process_(std::move(argv)), first_line_(process_.next_line()) {}
  const std::string& first_line() const { return first_line_; }

 private:
  testing::ChildProcess process_;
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
  auto fix = geoclue.current_position(60s);  // ends as soon as the fix is in
  ASSERT_TRUE(fix.has_value());
  EXPECT_DOUBLE_EQ(fix->latitude, 52.52);
  EXPECT_DOUBLE_EQ(fix->longitude, -13.405);
}

TEST_F(GeoClueTest, DeniedOrAbsentGivesNothingAtOnce) {
  ASSERT_FALSE(bus_.first_line().empty());
  // Nothing, well before the bound that a wait for a fix would run to.
  constexpr auto bound = 60s;
  const auto nothing_at_once = [&](linux_impl::GeoClueLocation& geoclue) {
    const auto started = Clock::now();
    const bool located = geoclue.current_position(bound).has_value();
    const auto took = Clock::now() - started;
    return !located && took < bound / 2;
  };
  linux_impl::GeoClueLocation geoclue(bus_.first_line());
  EXPECT_TRUE(nothing_at_once(geoclue)) << "no service on the bus";
  {
    auto service = start_service({"deny"});
    EXPECT_TRUE(nothing_at_once(geoclue)) << "denied";
  }
  linux_impl::GeoClueLocation no_bus("unix:path=/nonexistent/quorvel-bus");
  EXPECT_TRUE(nothing_at_once(no_bus)) << "no bus";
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
    // Not cut off, it would wait for ever (silent) or for the bus's 25 s call limit (stall).
    EXPECT_LT(took, 10s) << mode;
  }
}

}  // namespace
}  // namespace quorvel
