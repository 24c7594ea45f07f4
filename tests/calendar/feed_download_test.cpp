/*
 * Drives download_calendar_feed against a local HTTPS test server and checks what it returns for
 * each kind of answer: the body on success, otherwise one fixed sentence per failure. The fixture
 * starts a fresh server for each test and builds links from its base URL. Each case registers a
 * response for a path with on() before fetching it, and some cases then inspect the requests the
 * server recorded.
 */
#include "calendar/feed_download.hpp"

#include <gtest/gtest.h>

#include "calendar/occurrences.hpp"
#include "common/files.hpp"
#include "support/https_server.hpp"

namespace quorvel {
namespace {
using testing::ScopedTestCa;
using testing::TestResponse;
using testing::TestServer;

const std::string kFeed = "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n";

struct FeedDownloadTest : ::testing::Test {
  ScopedTestCa trust;
  // trust is declared before server, so it is built first and destroyed last. UnreachableServer
  // resets server early and relies on url() having been called before that.
  std::unique_ptr<TestServer> server = TestServer::start(TestServer::Scheme::Https);
  std::string url(const char* path) { return server->base_url() + path; }
};

TEST_F(FeedDownloadTest, StatusTable) {
  struct Row {
    int status;
    std::string body;
    const char* sentence;  // null: success
  };
  // Only 200 and 203 pass. The 203 row shows that the body needs the exact upper-case
  // BEGIN:VCALENDAR somewhere in it, not at its start; the last row, which is lower-case, fails on
  // that. 401, 403 and 404 share the refused-link sentence, and any other status is named by its
  // number.
  const Row rows[] = {
      {200, kFeed, nullptr},
      {203, "junk BEGIN:VCALENDAR junk", nullptr},
      {401, kFeed, "The calendar refused the link. It may have been reset or unpublished."},
      {403, kFeed, "The calendar refused the link. It may have been reset or unpublished."},
      {404, "", "The calendar refused the link. It may have been reset or unpublished."},
      {402, kFeed, "The calendar server answered 402."},
      {500, "oops", "The calendar server answered 500."},
      {302, "", "The calendar server answered 302."},  // a redirect without a target ends there
      {200, "begin:vcalendar\nend:vcalendar\n", "That link isn't an iCal calendar. Use the secret iCal / ICS address."},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.status);
    server->on("/feed.ics", TestResponse{.status = r.status, .body = r.body, .content_type = "text/calendar"});
    auto got = download_calendar_feed(url("/feed.ics"));
    if (r.sentence) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), r.sentence);
    } else {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(*got, r.body);
    }
  }
  // at(0) is the first request to this path, made by the 200 row of the loop above.
  auto request = server->requests_to("/feed.ics").at(0);
  EXPECT_EQ(request.header("User-Agent"), "Quorvel calendar");
}

TEST_F(FeedDownloadTest, LoginPageServedWithOk) {
  auto page = read_file(quorvel::testing::fixture_path("ics/login.html"));
  server->on("/secret", TestResponse{.status = 200, .body = *page, .content_type = "text/html"});
  EXPECT_EQ(download_calendar_feed(url("/secret")).error(),
            "That link isn't an iCal calendar. Use the secret iCal / ICS address.");
}

TEST_F(FeedDownloadTest, CutOffAndOversizedBodies) {
  // A body that stops short and a body longer than kMaxFeedBytes both report the same cut-off
  // sentence. The huge body is sent chunked, so no length is announced before it.
  server->on("/cut", TestResponse{.status = 200, .body = kFeed + std::string(4000, 'x'), .cut_after = 100});
  EXPECT_EQ(download_calendar_feed(url("/cut")).error(), "The calendar download was cut off.");
  std::string huge = kFeed + std::string(kMaxFeedBytes, 'x');
  server->on("/huge", TestResponse{.status = 200, .body = huge, .chunked = true});
  EXPECT_EQ(download_calendar_feed(url("/huge")).error(), "The calendar download was cut off.");
}

TEST_F(FeedDownloadTest, RedirectsStayOnHttps) {
  auto plain = TestServer::start(TestServer::Scheme::Http);
  plain->on("/feed.ics", TestResponse{.status = 200, .body = kFeed});
  server->on("/to-http", TestResponse::redirect(plain->base_url() + "/feed.ics"));
  server->on("/to-https", TestResponse::redirect(url("/feed.ics")));
  server->on("/feed.ics", TestResponse{.status = 200, .body = kFeed});
  EXPECT_EQ(download_calendar_feed(url("/to-http")).error(),
            "Couldn't reach the calendar. Check the link and your connection.");
  // The plain server recorded no request, so the redirect to http was refused before it was
  // followed.
  EXPECT_TRUE(plain->requests().empty());
  EXPECT_EQ(download_calendar_feed(url("/to-https")).value_or(""), kFeed);
  // A redirect loop never reaches the calendar.
  server->on("/loop", TestResponse::redirect(url("/loop")));
  EXPECT_EQ(download_calendar_feed(url("/loop")).error(),
            "Couldn't reach the calendar. Check the link and your connection.");
  EXPECT_EQ(server->requests_to("/loop").size(), 11u);  // the first request and ten redirects
  // A plain http link is not fetched either.
  EXPECT_FALSE(download_calendar_feed(plain->base_url() + "/feed.ics"));
  EXPECT_TRUE(plain->requests().empty());
}

TEST_F(FeedDownloadTest, UnreachableServer) {
  const std::string gone = url("/feed.ics");
  server.reset();
  EXPECT_EQ(download_calendar_feed(gone).error(), "Couldn't reach the calendar. Check the link and your connection.");
}

TEST_F(FeedDownloadTest, InvalidUtf8PassesThroughAndIsExpanded) {
  const std::string body =
      "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:1\r\nSUMMARY:Caf\xE9 \xFF\r\nDTSTART:20231115T090000Z\r\n"
      "END:VEVENT\r\nEND:VCALENDAR\r\n";
  server->on("/latin1.ics", TestResponse{.status = 200, .body = body});
  auto got = download_calendar_feed(url("/latin1.ics"));
  ASSERT_TRUE(got);
  auto list = expand_calendar_window(*got, 1'700'000'000'000);
  ASSERT_EQ(list.size(), 1u);
  // Bytes in the summary that are not valid UTF-8 are not refused by the download. In the
  // expansion, each one becomes a single UTF-8 replacement character.
  EXPECT_EQ(list[0].title, "Caf\xEF\xBF\xBD \xEF\xBF\xBD");
}

}  // namespace
}  // namespace quorvel
