#include <gtest/gtest.h>

#include "notices/notify_markup.hpp"

namespace quorvel {
namespace {

TEST(NotificationBodyText, OnlyTheProtocolsMarkupIsMarkup) {
  const std::pair<const char*, const char*> cases[] = {
      // Angle brackets and ampersands that open no tag or reference are text.
      {"Alice <alice@example.com>", "Alice <alice@example.com>"},
      {"New mail <x>", "New mail <x>"},
      {"a < b > c", "a < b > c"},
      {"<B>shout</B> <bold> <br> <p>", "<B>shout</B> <bold> <br> <p>"},
      {"<b class=x>unquoted</b>", "<b class=x>unquoted"},
      {"<a@b> </b x='1'> <b", "<a@b> </b x='1'> <b"},
      {"AT&T &copy; & ;", "AT&T &copy; & ;"},
      {"&#0; &#xD800; &#x110000; &#1a; &#; &amp", "&#0; &#xD800; &#x110000; &#1a; &#; &amp"},
      // The tags go; a link keeps its text and an image its alt text.
      {"<b>Bob</b> &amp; <i>Eve</i> <u>u</u>", "Bob & Eve u"},
      {"<a href=\"https://x.test/?a=1&amp;b=2\">the link</a>", "the link"},
      {"<a href='>'>quoted bracket</a >", "quoted bracket"},
      {"<img src=\"smile.png\" alt=\"&lt;3\"/> ok", "<3 ok"},
      {"<img src='x.png'>", ""},
      // References are decoded once.
      {"&lt;b&gt;not bold&lt;/b&gt;", "<b>not bold</b>"},
      {"&amp;lt; &#65;&#x42;&#9;&quot;&apos;", "&lt; AB\t\"'"},
      {"line one\nline two", "line one\nline two"},
  };
  for (const auto& [body, text] : cases) EXPECT_EQ(notification_body_text(body), text) << body;
}

}  // namespace
}  // namespace quorvel
