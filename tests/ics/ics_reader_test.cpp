/*
 * Tests read_ics_calendar and unescape_ics_text by feeding small calendar texts built in memory,
 * plus one fixture feed, and checking the events, fields and VTIMEZONE offsets that come back.
 * feed wraps a body in a VCALENDAR, and only_event also wraps it in a single VEVENT, so most cases
 * write only the property lines under test. Table tests use SCOPED_TRACE so that a failing row
 * names its input. The last test only requires that malformed or binary input never throws.
 */
#include "ics/ics_reader.hpp"

#include <gtest/gtest.h>

#include "common/files.hpp"
#include "ics/test_time.hpp"
#include "support/temp_dir.hpp"

namespace quorvel::ics {
namespace {
using testing::wall;

// Only the calendar wrapper is added; callers supply their own line endings and any VEVENT
// markers.
std::string feed(std::string_view body) {
  return "BEGIN:VCALENDAR\r\n" + std::string(body) + "END:VCALENDAR\r\n";
}

// Records a failure unless exactly one event comes back. On zero events it still returns a default
// IcsEvent, so the caller's own checks can run and report instead of calling front() on an empty
// vector.
IcsEvent only_event(std::string_view body) {
  auto cal = read_ics_calendar(feed("BEGIN:VEVENT\r\n" + std::string(body) + "END:VEVENT\r\n"));
  EXPECT_EQ(cal.events.size(), 1u);
  return cal.events.empty() ? IcsEvent{} : cal.events.front();
}

TEST(IcsReader, LineEndingsDoNotMatter) {
  std::string crlf = feed("BEGIN:VEVENT\r\nUID:a\r\nSUMMARY:One\r\nEND:VEVENT\r\n");
  std::string lf = crlf;
  // Removing every carriage return turns each CRLF into a bare LF, giving the same feed with the
  // other line ending.
  std::erase(lf, '\r');
  auto a = read_ics_calendar(crlf), b = read_ics_calendar(lf);
  ASSERT_EQ(a.events.size(), 1u);
  ASSERT_EQ(b.events.size(), 1u);
  EXPECT_EQ(a.events[0].summary, b.events[0].summary);
  EXPECT_EQ(a.events[0].uid, "a");
}

TEST(IcsReader, Unfolding) {
  struct Row {
    const char* lines;
    const char* description;
  };
  // A line starting with a space or tab continues the previous line, and only that one leading
  // character is dropped, so two spaces leave one. The empty line in the third row disappears
  // between the two parts.
  const Row rows[] = {
      {"DESCRIPTION:first\r\n part\r\n", "firstpart"},
      {"DESCRIPTION:first\r\n  part\r\n", "first part"},
      {"DESCRIPTION:first\r\n\r\n part\r\n", "firstpart"},
      {"DESCRIPTION:first\r\n\tpart\r\n", "firstpart"},
      // A fold that splits a UTF-8 character is joined on bytes, so the character survives.
      {"DESCRIPTION:M\xC3\r\n \xBCnchen\r\n", "M\xC3\xBCnchen"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.lines);
    EXPECT_EQ(only_event(r.lines).description, r.description);
  }
}

TEST(IcsReader, LeadingBlankLineAndByteOrderMark) {
  // This feed starts with a space before BEGIN:VCALENDAR and must still yield its event; the
  // second feed starts with the UTF-8 byte order mark.
  auto cal = read_ics_calendar(" BEGIN:VCALENDAR\nBEGIN:VEVENT\nUID:x\nEND:VEVENT\n");
  EXPECT_EQ(cal.events.size(), 1u);
  cal = read_ics_calendar("\xEF\xBB\xBF" "BEGIN:VCALENDAR\nBEGIN:VEVENT\nUID:bom\nEND:VEVENT\n");
  ASSERT_EQ(cal.events.size(), 1u);
  EXPECT_EQ(cal.events[0].uid, "bom");
}

TEST(IcsReader, ContentLinesAndParameters) {
  // Covers a lower-case property name, quoted and unquoted TZID values, and a quoted parameter
  // holding ':' and ';' that must not end the parameter list. It also covers a value that contains
  // a colon after the separating one, and a line with no colon that must not disturb the other
  // properties.
  auto e = only_event(
      "summary:Lower case name\r\n"
      "DTSTART;TZID=\"Europe/Berlin\":20240105T090000\r\n"
      "DTEND;X-NOTE=\"a:b;c\";TZID=Europe/Paris:20240105T100000\r\n"
      "LOCATION;ALTREP=\"https://x/y\":Room: 5\r\n"
      "no colon here\r\n");
  EXPECT_EQ(e.summary, "Lower case name");
  ASSERT_TRUE(e.dtstart);
  EXPECT_EQ(e.dtstart->tzid, "Europe/Berlin");
  ASSERT_TRUE(e.dtend);
  EXPECT_EQ(e.dtend->tzid, "Europe/Paris");
  // wall holds the clock reading as written, 10:00 on 5 January 2024, with no Paris offset
  // applied.
  EXPECT_EQ(e.dtend->wall, wall(2024, 1, 5, 10));
  EXPECT_EQ(e.location, "Room: 5");
}

TEST(IcsReader, TextEscapes) {
  struct Row {
    const char* in;
    const char* out;
  };
  // An escaped comma stays a comma, an escaped n or N becomes a line break, and an escaped
  // backslash or semicolon becomes itself. An unknown escape such as t keeps only the letter, and
  // a lone trailing backslash is dropped.
  const Row rows[] = {{"Lunch\\, then walk\\nBack at 2", "Lunch, then walk\nBack at 2"},
                      {"a\\\\b\\;c\\Nd\\te", "a\\b;c\ndte"},
                      {"ends with\\", "ends with"},
                      {"", ""}};
  for (const auto& r : rows) EXPECT_EQ(unescape_ics_text(r.in), r.out) << r.in;
}

TEST(IcsReader, PropertyRules) {
  // UID is trimmed, and the later invalid DTSTART clears the valid one before it. Invalid EXDATE
  // items are skipped, leaving 2 of 3. The two VALUE=DATE RDATEs are kept while the PERIOD line
  // adds none. Both RRULEs are kept in order, and lower-case cancelled still counts. The last
  // DURATION, P1M, has no fixed length and leaves none.
  auto e = only_event(
      "UID: u1 \r\n"
      "DTSTART:20240105T090000Z\r\n"
      "DTSTART:garbage\r\n"
      "X-GOOGLE-CONFERENCE:https://meet.google.com/aaa-bbbb-ccc\r\n"
      "CONFERENCE;VALUE=URI:https://zoom.us/j/1\r\n"
      "EXDATE:20240105T090000Z,tomorrow,20240112T090000Z\r\n"
      "RDATE;VALUE=DATE:20240201,20240202\r\n"
      "RDATE;VALUE=PERIOD:20240301T090000Z/PT1H\r\n"
      "RRULE:FREQ=DAILY\r\n"
      "RRULE:FREQ=WEEKLY\r\n"
      "STATUS:cancelled\r\n"
      "DURATION:PT1H\r\n"
      "DURATION:P1M\r\n");
  EXPECT_EQ(e.uid, "u1");
  EXPECT_FALSE(e.dtstart);
  // The X-GOOGLE-CONFERENCE address is kept, not the later CONFERENCE one.
  EXPECT_EQ(e.conference_url, "https://meet.google.com/aaa-bbbb-ccc");
  EXPECT_EQ(e.exdates.size(), 2u);
  ASSERT_EQ(e.rdates.size(), 2u);
  EXPECT_EQ(e.rdates[1].kind, IcsTimeValue::Kind::Date);
  EXPECT_EQ(e.rrules, (std::vector<std::string>{"FREQ=DAILY", "FREQ=WEEKLY"}));
  EXPECT_TRUE(e.cancelled);
  EXPECT_FALSE(e.duration);
  // A later STATUS replaces an earlier one, so CANCELLED followed by CONFIRMED is not cancelled.
  EXPECT_FALSE(only_event("STATUS:CANCELLED\r\nSTATUS:CONFIRMED\r\n").cancelled);
  // No trimming here: a leading space is enough to miss.
  EXPECT_FALSE(is_cancelled_status(" CANCELLED"));
}

TEST(IcsReader, ComponentNesting) {
  // A VEVENT at the top level or inside another component does not start an event; a VALARM's
  // properties do not leak into its event; an unterminated last event is dropped.
  auto cal = read_ics_calendar(
      "BEGIN:VEVENT\nUID:top\nEND:VEVENT\n"
      "BEGIN:VCALENDAR\n"
      "BEGIN:vevent\nUID:kept\nSUMMARY:Kept\n"
      "BEGIN:VALARM\nDESCRIPTION:alarm text\nEND:VALARM\n"
      "END:VEVENT\n"
      "BEGIN:VTODO\nBEGIN:VEVENT\nUID:in-todo\nEND:VEVENT\nEND:VTODO\n"
      "BEGIN:VEVENT\nUID:second\nEND:VEVENT\n"
      "BEGIN:VEVENT\nUID:unterminated\n");
  std::vector<std::string> uids;
  for (const auto& e : cal.events) uids.push_back(e.uid);
  // Events keep feed order, and the lower-case "vevent" still opens one.
  EXPECT_EQ(uids, (std::vector<std::string>{"kept", "second"}));
  EXPECT_FALSE(cal.events[0].description);
  // A VEVENT inside a VEVENT starts nothing: the outer event is the one read.
  cal = read_ics_calendar("BEGIN:VCALENDAR\nBEGIN:VEVENT\nUID:outer\nBEGIN:VEVENT\nEND:VEVENT\nEND:VEVENT\n");
  ASSERT_EQ(cal.events.size(), 1u);
  EXPECT_EQ(cal.events[0].uid, "outer");
}

TEST(IcsReader, VtimezoneKeepsTheFirstStandardOffset) {
  // Only STANDARD counts, so DAYLIGHT's +0630 is ignored. Inside STANDARD the unparsable value is
  // skipped and the first valid one, +0530, is kept as 5 × 3600 + 30 × 60 = 19800 seconds. A zone
  // with only DAYLIGHT gets no entry.
  auto cal = read_ics_calendar(
      "BEGIN:VCALENDAR\n"
      "BEGIN:VTIMEZONE\nTZID:Custom\nBEGIN:DAYLIGHT\nTZOFFSETTO:+0630\nEND:DAYLIGHT\n"
      "BEGIN:STANDARD\nTZOFFSETTO:bad\nTZOFFSETTO:+0530\nTZOFFSETTO:+0100\nEND:STANDARD\nEND:VTIMEZONE\n"
      "BEGIN:VTIMEZONE\nTZID:DaylightOnly\nBEGIN:DAYLIGHT\nTZOFFSETTO:+0200\nEND:DAYLIGHT\nEND:VTIMEZONE\n"
      "END:VCALENDAR\n");
  EXPECT_EQ(cal.vtimezone_offsets, (VtimezoneOffsets{{"Custom", 19800}}));
}

TEST(IcsReader, GoogleFeed) {
  auto text = read_file(quorvel::testing::fixture_path("ics/google.ics"));
  ASSERT_TRUE(text);
  auto cal = read_ics_calendar(*text);
  ASSERT_EQ(cal.events.size(), 3u);
  const auto& standup = cal.events[0];
  EXPECT_EQ(standup.summary, "Stand-up");
  EXPECT_EQ(standup.conference_url, "https://meet.google.com/abc-defg-hij");
  // The expected text has real line breaks and a literal backslash, that is, escapes already
  // decoded.
  EXPECT_EQ(standup.description,
            "Daily sync, bring notes.\nAgenda: see doc;\\ thanks\n\nJoin with Google Meet: "
            "https://meet.google.com/abc-defg-hij");
  EXPECT_EQ(standup.location, "");
  EXPECT_EQ(cal.events[1].summary, "Team offsite \xE2\x80\x93 M\xC3\xBCnchen");
  EXPECT_EQ(cal.events[1].location, "Hotel Bayerischer Hof, M\xC3\xBCnchen");
  // Offsets are stored in seconds: one hour east of UTC is 3600.
  EXPECT_EQ(cal.vtimezone_offsets.at("Europe/Berlin"), 3600);
}

TEST(IcsReader, HostileInputNeverBreaksTheReader) {
  // The rows are empty input, stray END lines, a lone BEGIN, an unterminated quoted parameter, a
  // value ending in a lone backslash, and bytes that are not UTF-8.
  const char* rows[] = {"", "\n\n\n", ":", "BEGIN:", "END:VCALENDAR\nEND:VEVENT\nEND:X\n",
                        "BEGIN:VCALENDAR\nBEGIN:VEVENT\nDTSTART;TZID=\"unterminated:20240101\n",
                        "BEGIN:VCALENDAR\nBEGIN:VEVENT\nSUMMARY:\\\nEND:VEVENT\n", "\xFF\xFE\x00\x01"};
  for (const char* r : rows) EXPECT_NO_THROW(read_ics_calendar(r)) << r;
}

}  // namespace
}  // namespace quorvel::ics
