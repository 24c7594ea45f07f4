/*
 * Tests the toast-payload helpers table by table: extracting a readable body from toast XML,
 * decoding references in a single pass, deriving an app name from a handler id, converting
 * FILETIME ticks to Unix milliseconds, and parsing unsigned 32-bit numbers. Each table row pairs
 * an input with the exact string or value expected. Each failing expectation streams its input, so
 * a broken row names itself.
 */
#include <gtest/gtest.h>

#include "notices/toast.hpp"

namespace quorvel {
namespace {

// One row: a raw toast payload and the exact body extract_toast_body must return for it.
struct BodyCase {
  const char* payload;
  const char* body;
};

// The rows pin down several rules. An adjacent repeated text is dropped. At most three texts are
// joined, so four give three. An escaped tag is decoded and then stripped as a tag. A reference is
// decoded only when it is well-formed and in range, and otherwise it stays as written. An unclosed
// text element gives an empty body.
TEST(ToastBody, ExtractionTable) {
  const BodyCase cases[] = {
      {"<text>Hello</text><text>Hello</text><text>World</text>", "Hello \xE2\x80\x94 World"},
      {"<text><![CDATA[a &amp; b]]></text>", "a & b"},
      {"<text>&lt;b&gt;bold&lt;/b&gt; text</text>", "bold text"},
      {"<text>&#65;&#x41;&#X41;&##65;&#+65;</text>", "AAAAA"},
      {"<text>a&#9;b &AMP; c &#x110000; d &#xD800; &#; &#x;</text>", "a&#9;b &AMP; c &#x110000; d &#xD800; &#; &#x;"},
      {"<text>&#127;&#159;&#160;x</text>", "&#127;&#159; x"},  // a decoded no-break space collapses
      {"<text>a & b; c</text>", "a & b; c"},
      {"<text>a &lt&amp; b</text>", "a &lt& b"},
      {"<text>one<br>two<BR/>three</br>four< br />five<span>six</span>seven</text>",
       "one two three four fivesixseven"},
      {"<text>x<p class='a'>y</p>z<div>w</text>", "x y z w"},
      {"<text>a</text><text>b</text><text>c</text><text>d</text>", "a \xE2\x80\x94 b \xE2\x80\x94 c"},
      {"<TEXT id='1'>Upper</TEXT><text>  spaced \n\t out  </text>", "Upper \xE2\x80\x94 spaced out"},
      {"<textual>T</text>", "T"},  // a longer tag name that begins with "<text" still matches
      {"<text></text><text>   </text><text><b></b></text>", ""},
      {"<text>unclosed", ""},
      {"<text>a <![CDATA[ no end</text>", "a <![CDATA[ no end"},
      {"<text><![CDATA[<![CDATA[x]]>]]></text>", "x"},
      {"<text>left < right</text>", "left < right"},
      {"<text>\xff\xfe bad</text>", "\xEF\xBF\xBD\xEF\xBF\xBD bad"},
      {"<text>&#x1F600;</text>", "\xF0\x9F\x98\x80"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_toast_body(c.payload), c.body) << c.payload;
}

// A decoded character is not read again as markup, so "&amp;lt;" stops at "&lt;" and never becomes
// "<".
TEST(ToastBody, DecodedCharactersAreNeverScannedAgain) {
  EXPECT_EQ(clean_toast_text("&amp;lt;"), "&lt;");
  EXPECT_EQ(clean_toast_text("&amp;#65;"), "&#65;");
}

// Path ids lose their folders and every trailing ".exe", matched as "exe" or "EXE" but not "Exe".
// Dotted ids keep their last segment, or the one before it when that segment is Desktop, App or
// Client (capitalised only). An empty id gives "Windows".
TEST(ToastAppName, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"Maker.Notes_1a2b3c4d5e6f7!App", "Notes"},
      {"C:\\Tools\\slack.exe", "slack"},
      {"/usr/bin/thing.exe.exe", "thing"},
      {"Windows.SystemToast.SecurityAndMaintenance", "SecurityAndMaintenance"},
      {"Vendor.Product.Desktop", "Product"},
      {"Vendor.Product.App", "Product"},
      {"Vendor.Product.Client", "Product"},
      {"Vendor.Product.app", "app"},
      {"Teams_1a2b3c4d5e6f7!Teams", "Teams_1a2b3c4d5e6f7"},
      {"App", "App"},
      {"", "Windows"},
      {"Tool.EXE", "Tool"},
      {"Tool.Exe", "Exe"},
      {"...", "..."},
      {"a.b_", "b_"},
      {"a.b_c-d", "b_c-d"},
      {"notify-send", "notify-send"},
      {"org.gnome.Evolution", "Evolution"},
  };
  for (auto [id, name] : cases) EXPECT_EQ(notice_app_name(id), name) << id;
}

// FILETIME counts 100 ns ticks from 1601, and 116444736000000000 ticks is the Unix epoch. Dividing
// by 10000 truncates, so 9999 ticks past the epoch is still 0 ms. Zero and negative ticks read as
// 0, while a small positive count gives a negative time.
TEST(ToastTime, FiletimeToUnixMilliseconds) {
  EXPECT_EQ(filetime_to_unix_ms(116444736000000000LL), 0);
  EXPECT_EQ(filetime_to_unix_ms(116444736000000000LL + 10000), 1);
  EXPECT_EQ(filetime_to_unix_ms(116444736000000000LL + 9999), 0);
  EXPECT_EQ(filetime_to_unix_ms(0), 0);
  EXPECT_EQ(filetime_to_unix_ms(-5), 0);
  EXPECT_EQ(filetime_to_unix_ms(10000), -11644473599999LL);  // before 1970: negative, as it is
  EXPECT_EQ(filetime_to_unix_ms(unix_ms_to_filetime(1700000000123LL)), 1700000000123LL);
}

// A leading "+" is accepted, but a sign alone, "-", a value past 4294967295, trailing characters
// or a leading space each fail. The optional base takes hex digits in either case.
TEST(ToastNumbers, StandardUnsignedParse) {
  EXPECT_EQ(parse_u32("42"), 42u);
  EXPECT_EQ(parse_u32("+7"), 7u);
  EXPECT_EQ(parse_u32("4294967295"), 4294967295u);
  for (const char* bad : {"", "+", "-", "-1", "++1", "4294967296", "1a", " 1"}) EXPECT_FALSE(parse_u32(bad)) << bad;
  EXPECT_EQ(parse_u32("fF", 16), 255u);
}

}  // namespace
}  // namespace quorvel
