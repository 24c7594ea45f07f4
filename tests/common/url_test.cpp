#include "common/url.hpp"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// Expected results as browsers (WHATWG URL rules) give them.
TEST(UrlParser, NormalisesLikeBrowsers) {
  struct Row {
    const char* input;
    const char* href;
  } rows[] = {
      {"HTTPS://EXAMPLE.com:443/a/../b\\c?#", "https://example.com/b/c?#"},
      {"http://example.com", "http://example.com/"},
      {"  http://example.com/ \t", "http://example.com/"},
      {"http://ex\tample.com/a\nb\r", "http://example.com/ab"},
      {"http:example.com/x", "http://example.com/x"},
      {"https:\\\\\\example.com\\x\\y", "https://example.com/x/y"},
      {"http://EXAMPLE.COM/PATH", "http://example.com/PATH"},
      {"http://ex%41mple.com/", "http://example.com/"},
      {"http://example.com.:8080/", "http://example.com.:8080/"},
      // ports
      {"http://example.com:80/", "http://example.com/"},
      {"http://example.com:0080/", "http://example.com/"},
      {"https://example.com:80/", "https://example.com:80/"},
      {"http://example.com:/", "http://example.com/"},
      {"wss://example.com:443/", "wss://example.com/"},
      // user info
      {"http://user:pass@example.com:8080/p?q#f", "http://user:pass@example.com:8080/p?q#f"},
      {"http://@example.com/", "http://example.com/"},
      {"http://:@example.com/", "http://example.com/"},
      {"http://:pass@example.com/", "http://:pass@example.com/"},
      {"http://a:b@c@d/", "http://a:b%40c@d/"},
      {"http://a b:c:d@h/", "http://a%20b:c%3Ad@h/"},
      // dot segments
      {"http://h/a/./b/../../c", "http://h/c"},
      {"http://h/a/%2e%2E/b", "http://h/b"},
      {"http://h/a/.%2e", "http://h/"},
      {"http://h/..", "http://h/"},
      {"http://h/a/..", "http://h/"},
      {"http://h/a/.", "http://h/a/"},
      {"http://h/a/../../../b", "http://h/b"},
      {"http://h/a/...", "http://h/a/..."},
      {"http://h//a//", "http://h//a//"},
      // percent-encoding
      {"http://h/a b<c>\"d`{}^", "http://h/a%20b%3Cc%3E%22d%60%7B%7D%5E"},
      {"http://h/\xC3\xBC", "http://h/%C3%BC"},
      {"http://h/%zz%41", "http://h/%zz%41"},
      {"http://h/?a b'\"<>`\\", "http://h/?a%20b%27%22%3C%3E`\\"},
      {"http://h/#a b`<>\"'?#", "http://h/#a%20b%60%3C%3E%22'?#"},
      {"http://h/x?", "http://h/x?"},
      {"http://h/x#", "http://h/x#"},
      {"http://h?a#b", "http://h/?a#b"},
      {"http://h/p?q/../r#s/../t", "http://h/p?q/../r#s/../t"},
      // IPv4
      {"http://192.168.0.1/", "http://192.168.0.1/"},
      {"http://0x7f.1/", "http://127.0.0.1/"},
      {"http://3232235521/", "http://192.168.0.1/"},
      {"http://0300.0250.0.1/", "http://192.168.0.1/"},
      {"http://1.2.3.4./", "http://1.2.3.4/"},
      {"http://0x/", "http://0.0.0.0/"},
      // IPv6
      {"http://[::1]:8080/", "http://[::1]:8080/"},
      {"http://[0:0:0:0:0:0:0:1]/", "http://[::1]/"},
      {"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/"},
      {"http://[1:0::]/", "http://[1::]/"},
      {"http://[2001:DB8::]/", "http://[2001:db8::]/"},
      {"http://[::ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]/"},
      {"http://[1:2:3:4:5:6:7:8]/", "http://[1:2:3:4:5:6:7:8]/"},
  };
  for (const auto& row : rows) {
    auto url = parse_url(row.input);
    ASSERT_TRUE(url.has_value()) << row.input << ": " << url.error();
    EXPECT_EQ(url->href(), row.href) << row.input;
  }
}

TEST(UrlParser, SplitsIntoParts) {
  auto url = parse_url("HTTPS://User:P%41ss@Update.Example.COM:8443/download/../download/x.deb?#");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->username, "User");
  EXPECT_EQ(url->password, "P%41ss");
  EXPECT_EQ(url->host, "update.example.com");
  EXPECT_EQ(url->port, 8443);
  EXPECT_EQ(url->path, "/download/x.deb");
  EXPECT_EQ(url->query, "");
  EXPECT_EQ(url->fragment, "");
  auto bare = parse_url("https://h/p");
  ASSERT_TRUE(bare.has_value());
  EXPECT_FALSE(bare->query.has_value());
  EXPECT_FALSE(bare->fragment.has_value());
}

TEST(UrlParser, RefusesWhatBrowsersRefuse) {
  const char* rows[] = {
      "",
      "example.com/a",
      "/relative/path",
      "1http://h/",
      "http://",
      "http:///",
      "http://user@/",
      "http://:80/",
      "http://exa mple.com/",
      "http://ex<ample.com/",
      "http://ex%00ample/",
      "http://ex%2fample/",
      "http://h:65536/",
      "http://h:8a/",
      "http://h:-1/",
      "http://1.2.3.4.5/",
      "http://256.0.0.1/",
      "http://foo.09/",
      "http://1..2/",
      "http://[::1/",
      "http://[1:2:3:4:5:6:7:8:9]/",
      "http://[::1::]/",
      "http://[1:2:3:4:5:6:7]/",
      "http://[::1.2.3.256]/",
      "http://[g::]/",
  };
  for (const char* row : rows) EXPECT_FALSE(parse_url(row).has_value()) << row;
}

// Browsers would map these; this parser serves web service and download checks and refuses them.
TEST(UrlParser, RefusesOtherSchemesAndNonAsciiHosts) {
  for (const char* row : {"file:///etc/passwd", "mailto:a@b.c", "javascript:alert(1)", "data:text/plain,x",
                          "http://ex\xC3\xA4mple.com/"})
    EXPECT_FALSE(parse_url(row).has_value()) << row;
}

}  // namespace
}  // namespace quorvel
