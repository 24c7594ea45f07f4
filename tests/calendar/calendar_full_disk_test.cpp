// The calendar refresh as the developer harness runs it, into a data folder that takes nothing
// more: a small tmpfs that is full, or mounted read-only. The refresh answers the save sentence as
// the subscription's error and leaves the stored calendar exactly as it was.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "common/files.hpp"
#include "common/json.hpp"
#include "support/full_disk.hpp"
#include "support/https_server.hpp"
#include "support/process.hpp"

namespace quorvel {
namespace {
using testing::TestResponse;
using testing::TestServer;

// `events` daily events at 09:00 UTC from tomorrow on, inside any calendar window around now.
std::string feed(int events) {
  const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  std::string text = "BEGIN:VCALENDAR\r\n";
  for (int i = 0; i < events; ++i) {
    const std::time_t at = std::chrono::system_clock::to_time_t(today + std::chrono::days(i + 1));
    std::tm utc{};
    ::gmtime_r(&at, &utc);
    char start[32];
    std::strftime(start, sizeof start, "%Y%m%dT090000Z", &utc);
    text += "BEGIN:VEVENT\r\nUID:e" + std::to_string(i) + "\r\nSUMMARY:Review number " + std::to_string(i) +
            "\r\nDTSTART:" + start + "\r\nEND:VEVENT\r\n";
  }
  return text + "END:VCALENDAR\r\n";
}

struct Answer {
  int status = -1;
  std::string out;
};

Answer invoke(const std::string& name, const std::string& args = "{}") {
  auto [status, out] = testing::run_capture({QUORVEL_INVOKE_PATH, name, args});
  return {status, out};
}

TEST(CalendarFullDisk, ARefreshThatCannotBeStoredAnswersTheSaveSentence) {
  if (::geteuid() != 0) GTEST_SKIP() << "a full or read-only tmpfs needs root (mount in a namespace of our own)";
  testing::ScopedTestCa trust;
  auto server = TestServer::start(TestServer::Scheme::Https);
  struct Row {
    const char* what;
    bool read_only;
    const char* reason;
  };
  const Row rows[] = {{"full", false, "No space left on device"}, {"read-only", true, "Read-only file system"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    std::string why;
    auto disk = testing::PrivateTmpfs::mount(64 << 10, &why);
    if (!disk) GTEST_SKIP() << "no tmpfs: " << why;
    testing::ScopedEnv appdata("APPDATA", disk->path().c_str());
    const auto folder = disk->path() / "Quorvel";

    server->on("/feed.ics", TestResponse{.status = 200, .body = feed(3), .content_type = "text/calendar"});
    const Answer added =
        invoke("calendar_add_source",
               JsonIn{{"name", "Team"}, {"url", server->base_url() + "/feed.ics"}, {"color", "blue"}}.dump());
    ASSERT_EQ(added.status, 0);
    const JsonIn subscription = JsonIn::parse(added.out);
    ASSERT_EQ(subscription["count"], 3);
    const Answer listed = invoke("calendar_list");
    ASSERT_EQ(listed.status, 0);
    ASSERT_EQ(JsonIn::parse(listed.out).size(), 3u);
    const std::string list_file = read_file(folder / "calendars.json").value();
    const std::string cache_file = read_file(folder / "calendar-cache.json").value();

    // The feed changed; the folder takes nothing more.
    server->on("/feed.ics", TestResponse{.status = 200, .body = feed(40), .content_type = "text/calendar"});
    if (r.read_only) {
      ASSERT_TRUE(disk->remount_read_only());
    } else {
      ASSERT_TRUE(disk->fill());
    }

    const Answer refreshed = invoke("calendar_refresh");
    ASSERT_EQ(refreshed.status, 0);
    const JsonIn after = JsonIn::parse(refreshed.out);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0]["error"], "The calendar could not be saved (cannot write " +
                                     (folder / "calendar-cache.json").string() + ": " + r.reason + ").");
    EXPECT_EQ(after[0]["lastSync"], subscription["lastSync"]);
    EXPECT_EQ(after[0]["count"], 3);
    EXPECT_EQ(server->requests_to("/feed.ics").size(), 2u);  // the new feed was downloaded

    EXPECT_EQ(invoke("calendar_list").out, listed.out);
    EXPECT_EQ(read_file(folder / "calendars.json").value_or(""), list_file);
    EXPECT_EQ(read_file(folder / "calendar-cache.json").value_or(""), cache_file);
    server->clear_requests();
  }
}

}  // namespace
}  // namespace quorvel
