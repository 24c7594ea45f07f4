/*
 * Tests meeting_link_label, which names the meeting service an address belongs to or gives
 * nothing, and find_meeting_url, which picks a meeting address out of free text. Both are tables
 * in which a null expectation means no match; the label cases show that only the address's real
 * host, a recognised path and the https scheme decide.
 */
#include "ics/meeting_links.hpp"

#include <gtest/gtest.h>

namespace quorvel::ics {
namespace {

TEST(MeetingLinkLabel, Table) {
  struct Row {
    const char* address;
    const char* label;  // null: not a meeting link
  };
  // A service's bare host or unrelated path is not a meeting. The scheme and host match in any
  // case, but http is refused. Subdomains count while look-alike hosts do not, and a service named
  // only in the query is ignored.
  const Row rows[] = {
      {"https://teams.microsoft.com/l/meetup-join/19%3a/0?context=x", "Teams"},
      {"https://teams.microsoft.com/meet/123?p=abc", "Teams"},
      {"https://teams.microsoft.com/settings", nullptr},
      {"https://teams.live.com/meet/9358", "Teams"},
      {"https://meet.google.com/abc-defg-hij", "Meet"},
      {"https://meet.google.com", nullptr},
      {"https://meet.google.com///", nullptr},
      {"https://us02web.zoom.us/j/85551234?pwd=x", "Zoom"},
      {"https://zoom.us/my/room", "Zoom"},
      {"https://zoom.us/w/123", "Zoom"},
      {"https://zoom.us/support", nullptr},
      {"https://notzoom.us/j/1", nullptr},
      {"https://example.com/?next=zoom.us/j/1", nullptr},
      {"https://company.zoomgov.com/j/1610", "Zoom"},
      {"https://acme.webex.com/meet/jdoe", "Webex"},
      {"https://acme.webex.com/acme/j.php?MTID=m1", "Webex"},
      {"https://acme.webex.com/webappng/sites/acme/dashboard", nullptr},
      {"https://meet.goto.com/123456789", "GoTo"},
      {"https://global.gotomeeting.com/join/123456789", "GoTo"},
      {"https://whereby.com/team-room", "Whereby"},
      {"https://app.slack.com/huddle/T01/C02", "Slack"},
      {"https://meet.jit.si/SomeRoom", "Jitsi"},
      {"HTTPS://ZOOM.US/J/1", "Zoom"},
      {"http://zoom.us/j/1", nullptr},
      {"https:/", nullptr},
      // The real host decides: a query, fragment or backslash ends it, user information is dropped.
      {"https://evil.example?.zoom.us/j/1", nullptr},
      {"https://evil.example#.zoom.us/j/1", nullptr},
      {"https://evil.example\\.zoom.us/j/1", nullptr},
      {"https://zoom.us@evil.example/j/1", nullptr},
      {"https://user:pw@zoom.us/j/1", "Zoom"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.address);
    auto label = meeting_link_label(r.address);
    if (r.label) EXPECT_EQ(label, r.label);
    else EXPECT_FALSE(label) << *label;
  }
}

TEST(FindMeetingUrl, Table) {
  struct Row {
    const char* text;
    const char* found;
  };
  // The address ends at closing punctuation, quotes, a pipe, an angle bracket or a no-break space.
  // The first meeting link wins over an earlier non-meeting address. Unlike the label check, an
  // upper-case scheme is not found.
  const Row rows[] = {
      {"Join: (https://zoom.us/j/123).", "https://zoom.us/j/123"},
      {"see https://example.com/x then https://meet.google.com/abc-defg-hij, ok", "https://meet.google.com/abc-defg-hij"},
      {"<a href=\"https://zoom.us/j/1\">x</a>", "https://zoom.us/j/1"},
      {"'https://zoom.us/j/2'", "https://zoom.us/j/2"},
      {"https://zoom.us/j/3|next", "https://zoom.us/j/3"},
      {"https://zoom.us/j/4\xC2\xA0trailing", "https://zoom.us/j/4"},
      {"[https://whereby.com/room];", "https://whereby.com/room"},
      {"HTTPS://ZOOM.US/J/1", nullptr},
      {"http://zoom.us/j/1", nullptr},
      {"no links", nullptr},
      {"https://https://zoom.us/j/5", nullptr},  // the search resumes after the whole candidate
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    auto found = find_meeting_url(r.text);
    if (r.found) EXPECT_EQ(found, r.found);
    else EXPECT_FALSE(found);
  }
}

}  // namespace
}  // namespace quorvel::ics
