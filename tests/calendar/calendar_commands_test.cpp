// The calendar commands through the real dispatcher and command table, over the process-wide
// files in a private data folder, with feeds served over loopback HTTPS.
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "app/dispatcher.hpp"
#include "calendar/file_size_limit.hpp"
#include "calendar/manual_clock.hpp"
#include "common/files.hpp"
#include "fakes/recording_event_sink.hpp"
#include "fakes/recording_reply.hpp"
#include "support/gate.hpp"
#include "support/https_server.hpp"

namespace quorvel {
namespace {
using testing::json_call;
using testing::recording_reply;
using testing::TestResponse;
using testing::TestServer;

// The data folder of this whole program: set before the calendar files are first touched.
class DataFolder : public ::testing::Environment {
 public:
  // Runs once before any test in the program; the temp folder is created here and APPDATA is
  // overwritten so that every calendar file lands in it.
  void SetUp() override {
    dir_ = std::make_unique<testing::TempDir>();
    ::setenv("APPDATA", dir_->path().c_str(), 1);
  }
  // Deletes the folder only after all tests have run, so the files persist from one test to the
  // next.
  void TearDown() override { dir_.reset(); }
  // Reads APPDATA at each call, so it is valid only after SetUp.
  static std::filesystem::path path() { return std::filesystem::path(std::getenv("APPDATA")) / "Quorvel"; }

 private:
  std::unique_ptr<testing::TempDir> dir_;
};
// A namespace-scope constant, so the environment is registered during static initialisation,
// before the tests run; gtest owns and deletes the object.
const auto* const kDataFolder = ::testing::AddGlobalTestEnvironment(new DataFolder);

class RecordingLauncher final : public Launcher {
 public:
  // Records every target, even when starts is false, so refused launches still show up in opened.
  bool open_with_shell_start(std::string_view target) override {
    opened.emplace_back(target);
    return starts;
  }
  std::vector<std::string> opened;
  bool starts = true;
};

// One timed event whose LOCATION is a meeting link, and one all-day event whose exclusive DTEND
// lies two days after its start; X-WR-CALNAME supplies the source name when none is given.
const char* kFeed =
    "BEGIN:VCALENDAR\r\nX-WR-CALNAME:Team Calendar\r\n"
    "BEGIN:VEVENT\r\nUID:a\r\nSUMMARY:Planning\r\nDTSTART:20240111T090000Z\r\nDTEND:20240111T100000Z\r\n"
    "LOCATION:https://zoom.us/j/123\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:b\r\nSUMMARY:Offsite\r\nDTSTART;VALUE=DATE:20240115\r\nDTEND;VALUE=DATE:20240117\r\n"
    "END:VEVENT\r\nEND:VCALENDAR\r\n";

class CalendarCommandsTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so channel_ exists before shared_, and the server and
  // dispatcher are ready before the body below runs.
  CalendarCommandsTest() : channel_(MediaChannel::make()), shared_(channel_.first, std::chrono::steady_clock::now()) {
    ports_.events = events_;
    ports_.clock = &clock_;
    ports_.launcher = launcher_;
    // Each test may replace this route; the cleanup below clears what earlier tests left in the
    // shared data folder, using the commands themselves.
    server_->on("/feed.ics", TestResponse{.status = 200, .body = kFeed, .content_type = "text/calendar"});
    // Start each test without subscriptions or local events.
    for (const auto& s : JsonIn::parse(ok("calendar_sources", "{}"))) ok("calendar_remove_source", id_args(s));
    for (const auto& e : JsonIn::parse(ok("calendar_list", "{}")))
      if (e["source"] == "local") ok("calendar_remove", id_args(e));
  }

  static std::string id_args(const JsonIn& record) { return JsonIn{{"id", record["id"]}}.dump(); }

  // invoke_handler only reports whether a handler exists; log->wait blocks until the reply
  // resolves or rejects, since handlers may answer on another thread.
  testing::Answer call(const std::string& name, std::string_view args) {
    auto [reply, log] = recording_reply();
    CommandCall c = json_call(name, args, std::move(reply));
    EXPECT_TRUE(dispatcher_.invoke_handler(c)) << name;
    return log->wait();
  }
  // A failure marks the test as failed but still returns the body, so the caller keeps going.
  std::string ok(const std::string& name, std::string_view args) {
    auto a = call(name, args);
    EXPECT_TRUE(a.resolved) << name << ": " << a.sentence;
    return a.reply.body;
  }
  // An empty name makes the source take its name from the feed.
  std::string add_source_args(const std::string& path, const char* scheme = "webcal") {
    return JsonIn{{"name", ""}, {"url", std::string(scheme) + "://127.0.0.1:" + std::to_string(server_->port()) + path},
                  {"color", "green"}}
        .dump();
  }

  // Declared first, so it is in place before the server starts and is removed only after the
  // server is destroyed.
  testing::ScopedTestCa trust_;
  std::unique_ptr<TestServer> server_ = TestServer::start(TestServer::Scheme::Https);
  testing::ManualClock clock_{1'704'888'000'000};  // 2024-01-10 12:00 UTC
  std::shared_ptr<testing::RecordingEventSink> events_ = std::make_shared<testing::RecordingEventSink>();
  std::shared_ptr<RecordingLauncher> launcher_ = std::make_shared<RecordingLauncher>();
  std::pair<MediaChannel::Sender, MediaChannel::Receiver> channel_;
  Shared shared_;
  Ports ports_;
  // Declared last, since it refers to shared_ and ports_, which must already be constructed.
  Dispatcher dispatcher_{shared_, ports_};
};

TEST_F(CalendarCommandsTest, AddSourceListAndRefresh) {
  auto summary = JsonIn::parse(ok("calendar_add_source", add_source_args("/feed.ics")));
  EXPECT_EQ(summary["name"], "Team Calendar");
  EXPECT_EQ(summary["host"], "127.0.0.1:" + std::to_string(server_->port()));
  EXPECT_EQ(summary["color"], "green");
  EXPECT_EQ(summary["count"], 2);
  EXPECT_EQ(summary["error"], nullptr);
  auto raw = ok("calendar_sources", "{}");
  // The sources listing never exposes the link, and its id comes before lastSync in the serialised
  // text.
  EXPECT_EQ(raw.find("\"url\""), std::string::npos);
  EXPECT_LT(raw.find("\"id\""), raw.find("\"lastSync\""));

  auto list = JsonIn::parse(ok("calendar_list", "{}"));
  ASSERT_EQ(list.size(), 3u);  // one timed, the two-day offsite split in two
  EXPECT_EQ(list[0]["joinLabel"], "Zoom");
  EXPECT_EQ(list[0]["sourceName"], "Team Calendar");
  EXPECT_EQ(list[1]["allDay"], true);

  // The same host and path under https counts as the webcal link already added.
  EXPECT_EQ(call("calendar_add_source", add_source_args("/feed.ics", "https")).sentence,
            "That calendar is already added.");

  server_->on("/feed.ics", TestResponse{.status = 500, .body = ""});
  auto refreshed = JsonIn::parse(ok("calendar_refresh", "{}"));
  // A failed refresh records the error but keeps the count of the last good download.
  EXPECT_EQ(refreshed[0]["error"], "The calendar server answered 500.");
  EXPECT_EQ(refreshed[0]["count"], 2);
  EXPECT_EQ(JsonIn::parse(ok("calendar_list", "{}")).size(), 3u);  // the last good download stays
  EXPECT_TRUE(events_->payloads("calendar-updated").empty());     // only the background thread announces

  // The error is also saved to calendars.json, not only returned.
  auto on_disk = read_file(DataFolder::path() / "calendars.json");
  ASSERT_TRUE(on_disk);
  EXPECT_NE(on_disk->find("\"error\": \"The calendar server answered 500.\""), std::string::npos);
}

TEST_F(CalendarCommandsTest, AddSourceRefusals) {
  EXPECT_EQ(call("calendar_add_source", add_source_args("/feed.ics", "http")).sentence,
            "Paste the calendar's https:// or webcal:// link.");
  EXPECT_EQ(call("calendar_add_source", R"({"name":"","url":"https:///x","color":""})").sentence,
            "That doesn't look like a calendar link.");
  server_->on("/login", TestResponse{.status = 200, .body = "<html>Sign in</html>", .content_type = "text/html"});
  EXPECT_EQ(call("calendar_add_source", add_source_args("/login")).sentence,
            "That link isn't an iCal calendar. Use the secret iCal / ICS address.");
  // A request without a color is rejected rather than answered with a sentence.
  EXPECT_FALSE(call("calendar_add_source", R"({"name":"","url":"https://x"})").resolved);  // color missing
  EXPECT_EQ(ok("calendar_sources", "{}"), "[]");
}

TEST_F(CalendarCommandsTest, SourceRemovedDuringItsDownloadStaysRemoved) {
  auto summary = JsonIn::parse(ok("calendar_add_source", add_source_args("/feed.ics")));
  testing::Gate entered, release;
  // Runs on the server's thread; entered opens as soon as the download begins, and the response
  // waits for release.
  server_->on("/feed.ics", [&](const testing::RecordedRequest&) {
    entered.open();
    release.wait();
    return TestResponse{.status = 200, .body = kFeed};
  });
  auto [reply, log] = recording_reply();
  CommandCall refresh = json_call("calendar_refresh", "{}", std::move(reply));
  // Not waited on here, so the source can be removed while its download is still blocked.
  ASSERT_TRUE(dispatcher_.invoke_handler(refresh));
  ASSERT_TRUE(entered.wait());
  EXPECT_EQ(ok("calendar_remove_source", id_args(summary)), "null");
  release.open();
  auto answer = log->wait();
  ASSERT_TRUE(answer.resolved);
  // The download that finishes after the removal must not bring the source or its events back, in
  // the reply or on disk.
  EXPECT_EQ(answer.reply.body, "[]");
  EXPECT_EQ(read_file(DataFolder::path() / "calendars.json").value_or(""), "[]");
  EXPECT_EQ(read_file(DataFolder::path() / "calendar-cache.json").value_or(""), "[]");
}

TEST_F(CalendarCommandsTest, ToggleHidesOccurrencesAndKeepsThem) {
  auto summary = JsonIn::parse(ok("calendar_add_source", add_source_args("/feed.ics")));
  EXPECT_EQ(ok("calendar_toggle_source", JsonIn{{"id", summary["id"]}, {"enabled", false}}.dump()), "null");
  EXPECT_EQ(ok("calendar_list", "{}"), "[]");
  ok("calendar_toggle_source", JsonIn{{"id", summary["id"]}, {"enabled", true}}.dump());
  EXPECT_EQ(JsonIn::parse(ok("calendar_list", "{}")).size(), 3u);
}

TEST_F(CalendarCommandsTest, LocalEvents) {
  // The title is trimmed, 1500 minutes is capped at 1439 (23 × 60 + 59), the color defaults to
  // blue, and a null day becomes "".
  auto added = ok("calendar_add", R"({"title":" Standup https://meet.google.com/abc-defg-hij ","minutes":1500,"day":null})");
  auto event = JsonIn::parse(added);
  EXPECT_EQ(added, R"({"id":")" + event["id"].get<std::string>() +
                       R"(","title":"Standup https://meet.google.com/abc-defg-hij","minutes":1439,"color":"blue","day":""})");
  auto list = JsonIn::parse(ok("calendar_list", "{}"));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["joinLabel"], "Meet");
  EXPECT_EQ(list[0]["readOnly"], false);
  // A negative count, a fractional count and a missing title are each rejected.
  for (const char* bad : {R"({"title":"x","minutes":-1})", R"({"title":"x","minutes":2.5})", R"({"minutes":1})"})
    EXPECT_FALSE(call("calendar_add", bad).resolved) << bad;
  EXPECT_EQ(ok("calendar_remove", id_args(event)), "null");
  EXPECT_EQ(ok("calendar_list", "{}"), "[]");
}

TEST_F(CalendarCommandsTest, LocalEventRefusals) {
  EXPECT_EQ(call("calendar_add", R"({"title":"x","minutes":60,"day":"2025-02-30"})").sentence,
            "The day must be a real date written as year-month-day, such as 2025-03-14.");
  std::string refusal;
  {
    // Any write that would grow a file past one byte fails with EFBIG; the limit is lifted when
    // this scope ends.
    testing::FileSizeLimit limit(1);  // no file can grow past one byte
    refusal = call("calendar_add", R"({"title":"x","minutes":60})").sentence;
  }
  EXPECT_EQ(refusal, "The calendar could not be saved (cannot write " + (DataFolder::path() / "calendar.json").string() +
                         ": " + std::strerror(EFBIG) + ").");
  EXPECT_EQ(ok("calendar_list", "{}"), "[]");
  // The file is either absent or still holds the empty list: the failed save leaves nothing
  // behind.
  EXPECT_EQ(read_file(DataFolder::path() / "calendar.json").value_or("[]"), "[]");
}

TEST_F(CalendarCommandsTest, NoCalendarCommandRunsOnTheEventLoop) {
  // The files may be large or held by another process's lock: the event loop never waits on them.
  auto summary = JsonIn::parse(ok("calendar_add_source", add_source_args("/feed.ics")));
  const std::string event_id = JsonIn::parse(ok("calendar_add", R"({"title":"x","minutes":60})"))["id"];
  const std::pair<const char*, std::string> calls[] = {
      {"calendar_list", "{}"},
      {"calendar_sources", "{}"},
      {"calendar_add", R"({"title":"y","minutes":61})"},
      {"calendar_remove", JsonIn{{"id", event_id}}.dump()},
      {"calendar_toggle_source", JsonIn{{"id", summary["id"]}, {"enabled", false}}.dump()},
      {"calendar_refresh", "{}"},
      {"calendar_remove_source", id_args(summary)},
  };
  // Each handler must answer on a thread other than the caller's, which stands for the event loop
  // here.
  for (const auto& [name, args] : calls) {
    const auto answer = call(name, args);
    EXPECT_TRUE(answer.resolved) << name << ": " << answer.sentence;
    EXPECT_NE(answer.thread, std::this_thread::get_id()) << name;
  }
}

TEST_F(CalendarCommandsTest, OpenMeeting) {
  // The link is trimmed and its query string kept as it is.
  EXPECT_EQ(ok("open_meeting", R"({"url":"  https://zoom.us/j/1?pwd=a&b=c "})"), "true");
  EXPECT_EQ(ok("open_meeting", R"({"url":"http://zoom.us/j/1"})"), "false");
  // The meeting domain appears only after the '?', so the host is not a meeting host and nothing
  // opens.
  EXPECT_EQ(ok("open_meeting", R"({"url":"https://evil.example?.zoom.us/j/1"})"), "false");
  // When the launch fails the answer is false, but the target is still recorded as opened.
  launcher_->starts = false;
  EXPECT_EQ(ok("open_meeting", R"({"url":"https://meet.google.com/abc-defg-hij"})"), "false");
  EXPECT_EQ(launcher_->opened,
            (std::vector<std::string>{"https://zoom.us/j/1?pwd=a&b=c", "https://meet.google.com/abc-defg-hij"}));
  // A url that is not a string is rejected rather than answered false.
  EXPECT_FALSE(call("open_meeting", R"({"url":5})").resolved);
}

}  // namespace
}  // namespace quorvel
