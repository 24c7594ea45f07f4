#include "update/update.hpp"

#include <gtest/gtest.h>

#include "app/commands/update.hpp"
#include "support/https_server.hpp"

namespace quorvel {
namespace {

using testing::ScopedEnv;
using testing::ScopedTestCa;
using testing::TestResponse;
using testing::TestServer;

// The manifest's own address; the download must be on its origin.
const Url kHost = parse_url("https://updates.example.com").value();

TEST(UpdateVersion, ParsesTheManifestsWayOfWritingVersions) {
  const std::string long64 = "1.0.0-" + std::string(58, 'a');
  struct Row {
    std::string text;
    const char* version;  // nullptr: nothing
  } rows[] = {
      {"v0.2.0", "0.2.0"},
      {"0.1.0", "0.1.0"},
      {"v1.2", "1.2.0"},
      {"2", "2.0.0"},
      {"1.3-beta.1", "1.3.0-beta.1"},
      {"1+build.5", "1.0.0+build.5"},
      {"vv3.1", "3.1.0"},
      {"99999999999999999999", "99999999999999999999.0.0"},
      {"v9223372036854775808.1", "9223372036854775808.1.0"},
      {" \t1.0.0\n", "1.0.0"},
      {long64, long64.c_str()},
      {"v" + long64, long64.c_str()},
      {long64 + "a", nullptr},
      {"1.2.3.4", nullptr},
      {"V1.0.0", nullptr},
      {"", nullptr},
      {"vvv", nullptr},
      {"01.2", nullptr},
      {"1.2.3-", nullptr},
      {"1..2", nullptr},
      {"one", nullptr},
  };
  for (const auto& row : rows) {
    auto v = parse_update_version(row.text);
    if (row.version) {
      ASSERT_TRUE(v.has_value()) << row.text;
      EXPECT_EQ(v->to_string(), row.version);
    } else {
      EXPECT_FALSE(v.has_value()) << row.text;
    }
  }
}

TEST(UpdateNotes, CleanedToPrintableLinesOf240Characters) {
  const std::string e_acute = "\xC3\xA9";
  std::string many_e;
  for (int i = 0; i < 250; ++i) many_e += e_acute;
  struct Row {
    std::string notes;
    std::string cleaned;
  } rows[] = {
      {"Faster start\r\nFewer bugs\r\n", "Faster start\nFewer bugs"},
      {std::string(300, 'x'), std::string(240, 'x')},
      {"\ta\x01" "b\x7f" "c\xC2\x85" "d\xC2\xA0" "e", "abcd\xC2\xA0" "e"},
      {"\n\n  hello \n", "hello"},
      {std::string(239, 'a') + " b", std::string(239, 'a')},
      {std::string(300, '\r') + "kept", "kept"},  // dropped characters do not count
      {many_e, [&] {
         std::string s;
         for (int i = 0; i < 240; ++i) s += e_acute;
         return s;
       }()},
  };
  for (const auto& row : rows) EXPECT_EQ(clean_update_notes(row.notes), row.cleaned) << row.notes.substr(0, 40);
}

TEST(UpdateUrl, OnlyTheLinuxPackageOnTheUpdateHost) {
  struct Row {
    const char* url;
    const char* accepted;  // as the page receives it; nullptr: refused
  } rows[] = {
      {"https://updates.example.com/download/Quorvel_0.2.0_amd64.deb", "https://updates.example.com/download/Quorvel_0.2.0_amd64.deb"},
      {"https://updates.example.com/download/Quorvel-0.2.0.AppImage", "https://updates.example.com/download/Quorvel-0.2.0.AppImage"},
      // what was checked is what opens: the parser's own writing
      {"HTTPS://UPDATES.Example.COM:443/download/q.deb", "https://updates.example.com/download/q.deb"},
      {"https://updates.example.com\\download\\q.deb", "https://updates.example.com/download/q.deb"},
      {"https://updates.example.com/download/old/../q.deb", "https://updates.example.com/download/q.deb"},
      {"https://updates.example.com/download/a b.deb", "https://updates.example.com/download/a%20b.deb"},
      // another port is another service; a user name or password is no part of the update host
      {"https://updates.example.com:8443/download/q.deb", nullptr},
      {"https://updates.example.com:1/download/q.deb", nullptr},
      {"https://u:p@updates.example.com:443/download/q.deb", nullptr},
      {"https://u@updates.example.com/download/q.deb", nullptr},
      {"https://:p@updates.example.com/download/q.deb", nullptr},
      {"https://updates.example.com@evil.example.com/download/q.deb", nullptr},
      {"http://updates.example.com/download/q.deb", nullptr},
      {"https://evil.example.com/download/q.deb", nullptr},
      {"https://cdn.updates.example.com/download/q.deb", nullptr},
      {"https://updates.example.com.evil.com/download/q.deb", nullptr},
      {"https://updates.example.com/downloads/q.deb", nullptr},
      {"https://updates.example.com/download/q.DEB", nullptr},
      {"https://updates.example.com/download/q.appimage", nullptr},
      {"https://updates.example.com/download/q.zip", nullptr},
      {"https://updates.example.com/download/q.exe", nullptr},
      {"https://updates.example.com/download/a..b.deb", nullptr},
      {"https://updates.example.com/download/../q.deb", nullptr},
      {"https://updates.example.com/download/%2e%2e/q.deb", nullptr},
      {"https://updates.example.com/download/q.deb?", nullptr},
      {"https://updates.example.com/download/q.deb?x=1", nullptr},
      {"https://updates.example.com/download/q.deb#", nullptr},
      {"https://updates.example.com/download/q.deb#notes", nullptr},
      {"/download/q.deb", nullptr},
      {"https:///download/q.deb", nullptr},
  };
  for (const auto& row : rows) {
    auto url = accepted_download_url(row.url, kHost);
    if (row.accepted) {
      EXPECT_EQ(url, row.accepted) << row.url;
    } else {
      EXPECT_FALSE(url.has_value()) << row.url;
    }
  }
  // An update host on a port of its own: that port, and only it.
  const Url on_port = parse_url("https://updates.example.com:8443").value();
  EXPECT_EQ(accepted_download_url("https://updates.example.com:8443/download/q.deb", on_port),
            "https://updates.example.com:8443/download/q.deb");
  EXPECT_FALSE(accepted_download_url("https://updates.example.com/download/q.deb", on_port));
}

std::string manifest(const std::string& version, const std::string& url = "https://updates.example.com/download/q.deb",
                     const std::string& notes = "\"Notes\"") {
  return R"({"version":)" + version + R"(,"url":)" + url + R"(,"notes":)" + notes + "}";
}

TEST(UpdateManifest, AvailableOnlyWhenEveryRuleHolds) {
  const std::string good_url = "\" https://updates.example.com/download/q.deb \"";
  struct Row {
    long status;
    std::string body;
    bool available;
  } rows[] = {
      {200, manifest("\"v0.2.0\"", good_url), true},
      {200, manifest("\"0.1.1-beta\"", good_url), true},
      {200, manifest("\"1\"", good_url), true},
      {302, manifest("\"1\"", good_url), true},  // only 400..599 stop the check
      {200, manifest("\"18446744073709551616.0.0\"", good_url), true},
      {200, manifest("\"0.1.99999999999999999999\"", good_url), true},
      {200, manifest("\"0.1.0-99999999999999999999\"", good_url), false},
      {200, manifest("\"0.1.0\"", good_url), false},
      {200, manifest("\"0.1.0-rc.1\"", good_url), false},
      {200, manifest("\"0.1.0+build.7\"", good_url), false},
      {200, manifest("\"0.0.9\"", good_url), false},
      {200, manifest("1", good_url), false},
      {200, manifest("\"v0.2.0\"", "42"), false},
      {200, R"({"version":"v0.2.0"})", false},
      {404, manifest("\"v0.2.0\"", good_url), false},
      {503, manifest("\"v0.2.0\"", good_url), false},
      {204, "", false},
      {200, "<html></html>", false},
  };
  for (const auto& row : rows) {
    UpdateInfo info = evaluate_update_manifest(row.status, row.body, kHost);
    EXPECT_EQ(info.available, row.available) << row.status << " " << row.body;
    EXPECT_EQ(info.current, "0.1.0");
    EXPECT_EQ(info.channel, "website");
    if (!row.available) {
      EXPECT_EQ(info.version, "");
      EXPECT_EQ(info.url, "");
      EXPECT_EQ(info.notes, "");
    }
  }
  UpdateInfo info = evaluate_update_manifest(200, manifest("\" v0.2.0 \"", good_url, "7"), kHost);
  ASSERT_TRUE(info.available);
  EXPECT_EQ(info.version, "v0.2.0");
  EXPECT_EQ(info.url, "https://updates.example.com/download/q.deb");
  EXPECT_EQ(info.notes, "");  // notes that are not a string
  EXPECT_EQ(dump_compact(update_info_json(info)),
            R"({"current":"0.1.0","available":true,"version":"v0.2.0","notes":"","url":"https://updates.example.com/download/q.deb","channel":"website"})");
}

class UpdateHostTest : public ::testing::Test {
 protected:
  UpdateHostTest() : server_(TestServer::start(TestServer::Scheme::Https)) {}
  std::string download(const char* file) const { return "\"" + server_->base_url() + "/download/" + file + "\""; }
  HttpClient client() const { return HttpClient::create(update_client_options()).value(); }

  ScopedTestCa trust_;
  std::unique_ptr<TestServer> server_;
};

TEST_F(UpdateHostTest, FetchesTheManifestWithoutAUserAgent) {
  server_->on("/update.json", TestResponse::json(manifest("\"0.3.0\"", download("Quorvel-0.3.0.AppImage"), "\"a\\r\\nb\"")));
  UpdateInfo info = check_update(server_->base_url(), client());
  ASSERT_TRUE(info.available);
  EXPECT_EQ(info.version, "0.3.0");
  EXPECT_EQ(info.notes, "a\nb");
  EXPECT_EQ(info.url, server_->base_url() + "/download/Quorvel-0.3.0.AppImage");
  auto seen = server_->requests_to("/update.json");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_FALSE(seen[0].has_query);
  EXPECT_FALSE(seen[0].header("User-Agent").has_value());
}

TEST_F(UpdateHostTest, AnAddressOnAnotherPortOfTheSameHostIsNotOffered) {
  server_->on("/update.json", TestResponse::json(manifest("\"0.3.0\"", "\"https://127.0.0.1:1/download/q.deb\"")));
  EXPECT_FALSE(check_update(server_->base_url(), client()).available);
  server_->on("/update.json", TestResponse::json(manifest("\"0.3.0\"", download("q.deb"))));
  EXPECT_TRUE(check_update(server_->base_url(), client()).available);
}

TEST_F(UpdateHostTest, ErrorRepliesAndMissingHostAreNotAvailable) {
  server_->on("/update.json", TestResponse::json(manifest("\"0.3.0\"", download("q.deb")), 404));
  EXPECT_FALSE(check_update(server_->base_url(), client()).available);
  server_->on("/update.json", TestResponse::text("", 204));
  EXPECT_FALSE(check_update(server_->base_url(), client()).available);
  EXPECT_EQ(server_->requests().size(), 2u);

  // No update host, or one that is not https: no request at all.
  EXPECT_FALSE(check_update(std::nullopt, client()).available);
  std::string plain = server_->base_url();
  plain.replace(0, 5, "http");
  EXPECT_FALSE(check_update(plain, client()).available);
  EXPECT_EQ(server_->requests().size(), 2u);
}

TEST_F(UpdateHostTest, CommandUsesTheConfiguredHostOnly) {
  server_->on("/update.json", TestResponse::json(manifest("\"0.2.0\"", download("q.deb"))));
  auto [sender, receiver] = MediaChannel::make();
  Shared shared(sender, std::chrono::steady_clock::now());
  Ports ports;
  CommandContext ctx{shared, ports};
  JsonIn no_args = JsonIn::object();
  {
    ScopedEnv unset("QUORVEL_UPDATE_URL", nullptr);
    auto reply = cmd_check_update(CommandArgs("check_update", &no_args), ctx);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->body, R"({"current":"0.1.0","available":false,"version":"","notes":"","url":"","channel":"website"})");
    EXPECT_TRUE(server_->requests().empty());
  }
  ScopedEnv set("QUORVEL_UPDATE_URL", server_->base_url().c_str());
  auto reply = cmd_check_update(CommandArgs("check_update", &no_args), ctx);
  ASSERT_TRUE(reply.has_value());
  EXPECT_NE(reply->body.find(R"("available":true)"), std::string::npos) << reply->body;
}

}  // namespace
}  // namespace quorvel
