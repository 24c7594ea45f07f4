/*
 * Checks the model hub client: which URLs count as the hub, which Range values may be sent, how
 * reported headers are read, and how probe and fetch behave against a local HTTPS server. The
 * ModelHubServer fixture starts a fresh TLS server for each test and makes it the hub host, so
 * requests to it pass the host check. Across these tests, probe returns whatever status was
 * answered, with its headers and body. Fetch returns the body of a successful answer and reports
 * an error page, an off-https redirect, a redirect loop or a refused request as kModelUnreachable.
 */
#include <gtest/gtest.h>

#include "shelf/model_hub.hpp"
#include "support/https_server.hpp"

namespace quorvel {
namespace {

// Only huggingface.co, hf.co and their subdomains pass, in any letter case and with a port, query,
// fragment or user info; plain http, a missing scheme, look-alike prefixes or suffixes, another
// top-level domain and an empty label before the domain are refused.
TEST(ModelHubUrl, AllowedHosts) {
  const ModelHubHosts hub;
  const std::pair<const char*, bool> cases[] = {
      {"https://huggingface.co/org/model/resolve/main/onnx/model.onnx", true},
      {"https://HF.co/x", true},
      {"https://cdn-lfs.huggingface.co/x", true},
      {"https://a.b.hf.co:8443/x?y#z", true},
      {"https://user:pw@huggingface.co/x", true},
      {"http://huggingface.co/x", false},
      {"https://huggingface.co.evil.com/x", false},
      {"https://evilhuggingface.co/x", false},
      {"https://hf.com/x", false},
      {"https://.huggingface.co/x", false},
      {"huggingface.co/x", false},
      {"not a url", false},
      {"", false},
  };
  for (auto [url, ok] : cases) EXPECT_EQ(is_allowed_model_url(url, hub), ok) << url;
}

TEST(ModelHubRange, ByteRangesThatCanBeSent) {
  // An empty list after the unit, a blank after a comma and a tab after the equals sign all pass.
  // The unit itself is matched case-sensitively, as "Bytes=" below shows.
  for (const char* ok : {"bytes=0-1023", "bytes=", "bytes=0-1,5-9", "bytes=-500", "bytes=0-10, 20-30", "bytes=\t0-1"})
    EXPECT_TRUE(is_valid_model_range(ok)) << ok;
  // Another unit, no unit, or what cannot travel in a header (a line break would add a header).
  for (const char* bad : {"Bytes=0-1023", "0-1023", "bytes", "bytes=0-1\r\nX-Evil: 1", "bytes=0-1\n", "bytes=0\x7f",
                          "bytes=caf\xc3\xa9"})
    EXPECT_FALSE(is_valid_model_range(bad)) << bad;
}

TEST(ModelHubHeaders, ValuesAsReported) {
  // Content-Length is read as unsigned 64-bit decimal: a leading plus is taken, and UINT64_MAX is
  // the largest value kept. One more than that, a minus sign, trailing text, inner blanks or an
  // absent header all give nullopt.
  EXPECT_EQ(probe_content_length(std::string("1024")), 1024u);
  EXPECT_EQ(probe_content_length(std::string("+12")), 12u);
  EXPECT_EQ(probe_content_length(std::string("18446744073709551615")), UINT64_MAX);
  for (const char* bad : {"-12", "12a", "+", "", "18446744073709551616", "1 2"})
    EXPECT_EQ(probe_content_length(std::string(bad)), std::nullopt) << bad;
  EXPECT_EQ(probe_content_length(std::nullopt), std::nullopt);
  // A missing or non-ASCII content type falls back to application/octet-stream, while a tab inside
  // a value is kept as sent; a Content-Range holding a control byte is dropped.
  EXPECT_EQ(probe_content_type(std::nullopt), "application/octet-stream");
  EXPECT_EQ(probe_content_type(std::string("text/plain;\tcharset=x")), "text/plain;\tcharset=x");
  EXPECT_EQ(probe_content_type(std::string("caf\xc3\xa9")), "application/octet-stream");
  EXPECT_EQ(probe_content_range(std::string("bytes 0-1023/50000")), "bytes 0-1023/50000");
  EXPECT_EQ(probe_content_range(std::string("\x01")), std::nullopt);
}

class ModelHubServer : public ::testing::Test {
 protected:
  void SetUp() override {
    // The trust member is declared before server, so it is constructed first and destroyed last.
    server = testing::TestServer::start(testing::TestServer::Scheme::Https);
    // Makes the local server the hub, so its URLs pass the host check in place of the real hub
    // domains.
    hosts.main = server->host();
  }
  std::string url(const std::string& path) const { return server->base_url() + path; }
  testing::ScopedTestCa trust;
  std::unique_ptr<testing::TestServer> server;
  ModelHubHosts hosts;
};

TEST_F(ModelHubServer, ProbeReportsStatusHeadersAndBody) {
  testing::TestResponse partial = testing::TestResponse::text(std::string("\x00\x01\xff", 3), 206);
  partial.content_type = "application/octet-stream";
  partial.headers = {{"Content-Range", "bytes 0-2/50000"}};
  server->on("/m/onnx/model.onnx", partial);
  // The dot-dot segment is resolved before sending, so the request arrives at the registered path.
  // The zero and 0xff bytes show that the body is kept as raw bytes, which the JSON reports as an
  // array of numbers.
  auto reply = model_probe(url("/m/x/../onnx/model.onnx"), "bytes=0-2", hosts);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(dump_compact(to_json(*reply)),
            R"({"status":206,"contentType":"application/octet-stream","contentLength":3,)"
            R"("contentRange":"bytes 0-2/50000","body":[0,1,255]})");
  auto sent = server->requests_to("/m/onnx/model.onnx");  // the parsed, normalised address
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("Range"), "bytes=0-2");
}

TEST_F(ModelHubServer, ProbeAnswersErrorPagesButFetchRefusesThem) {
  server->on("/missing", testing::TestResponse::text("not found", 404));
  auto probe = model_probe(url("/missing"), "bytes=0-99", hosts);
  ASSERT_TRUE(probe) << probe.error();
  EXPECT_EQ(probe->status, 404);
  EXPECT_EQ(probe->body, "not found");
  EXPECT_EQ(model_fetch(url("/missing"), hosts).error(), kModelUnreachable);
}

TEST_F(ModelHubServer, FetchReturnsTheRawBytesAndFollowsRedirectsOnTheHub) {
  std::string blob(70000, '\0');
  // Multiplying by 7 and truncating to char gives a pattern that repeats every 256 bytes and
  // includes zero bytes. Any text handling of the body, or a cut at a NUL, would show in the
  // comparison.
  for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<char>(i * 7);
  testing::TestResponse file = testing::TestResponse::text(blob);
  file.content_type = "application/octet-stream";
  server->on("/cdn/model.onnx", file);
  server->on("/resolve/model.onnx", testing::TestResponse::redirect(url("/cdn/model.onnx")));
  auto body = model_fetch(url("/resolve/model.onnx"), hosts);
  ASSERT_TRUE(body) << body.error();
  EXPECT_EQ(*body, blob);
}

// A hub serves its large files from storage hosts outside its own domains: an https redirect is
// followed wherever it leads, the range going along.
TEST_F(ModelHubServer, HttpsRedirectsAreFollowedToAnyHost) {
  auto storage = testing::TestServer::start(testing::TestServer::Scheme::Https);
  const std::string stored = "https://localhost:" + std::to_string(storage->port()) + "/blobs/abc";
  testing::TestResponse part = testing::TestResponse::text("mo", 206);
  part.headers = {{"Content-Range", "bytes 0-1/5"}};
  storage->on("/blobs/abc", part);
  server->on("/resolve/model.onnx", testing::TestResponse::redirect(stored, 302));

  auto probe = model_probe(url("/resolve/model.onnx"), "bytes=0-1", hosts);
  ASSERT_TRUE(probe) << probe.error();
  EXPECT_EQ(probe->status, 206);
  EXPECT_EQ(probe->body, "mo");
  EXPECT_EQ(probe->content_range, "bytes 0-1/5");
  auto fetched = model_fetch(url("/resolve/model.onnx"), hosts);
  ASSERT_TRUE(fetched) << fetched.error();
  EXPECT_EQ(*fetched, "mo");
  auto sent = storage->requests_to("/blobs/abc");
  // The probe's request carried its range across the redirect and the fetch's carried none, so
  // fetch asks for the whole file.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].header("Range"), "bytes=0-1");
  EXPECT_EQ(sent[1].header("Range"), std::nullopt);

  // A range list with blanks reaches the hub as written.
  server->on("/m/model.onnx", testing::TestResponse::text("x", 206));
  ASSERT_TRUE(model_probe(url("/m/model.onnx"), "bytes=0-10, 20-30", hosts));
  ASSERT_EQ(server->requests_to("/m/model.onnx").size(), 1u);
  EXPECT_EQ(server->requests_to("/m/model.onnx")[0].header("Range"), "bytes=0-10, 20-30");
}

TEST_F(ModelHubServer, RedirectsOffHttpsEndlessRedirectsAndRefusedRequestsGoNowhere) {
  auto plain = testing::TestServer::start(testing::TestServer::Scheme::Http);
  plain->on("/blobs/abc", testing::TestResponse::text("model"));
  server->on("/downgrade", testing::TestResponse::redirect(plain->base_url() + "/blobs/abc"));
  EXPECT_EQ(model_fetch(url("/downgrade"), hosts).error(), kModelUnreachable);
  EXPECT_EQ(model_probe(url("/downgrade"), "bytes=0-1", hosts).error(), kModelUnreachable);
  EXPECT_TRUE(plain->requests().empty());

  server->on("/loop", testing::TestResponse::redirect(url("/loop")));
  EXPECT_EQ(model_fetch(url("/loop"), hosts).error(), kModelUnreachable);
  // The first request plus one per allowed hop reach the server before the loop is given up.
  EXPECT_EQ(server->requests_to("/loop").size(), static_cast<std::size_t>(kModelRedirectHops + 1));

  // The storage host's error page is no model file.
  server->on("/gone", testing::TestResponse::redirect("https://localhost:" + std::to_string(server->port()) + "/nothing"));
  EXPECT_EQ(model_fetch(url("/gone"), hosts).error(), kModelUnreachable);
  auto probe = model_probe(url("/gone"), "bytes=0-1", hosts);
  ASSERT_TRUE(probe) << probe.error();
  EXPECT_EQ(probe->status, 404);

  server->clear_requests();
  // From here each call is refused before any connection is made: a wrongly cased unit, plain
  // http, and a first address off the hub. The empty request log after them shows that nothing was
  // sent.
  EXPECT_EQ(model_probe(url("/cdn/model.onnx"), "Bytes=0-1", hosts).error(), kModelUnreachable);
  EXPECT_EQ(model_fetch("http://127.0.0.1:" + std::to_string(server->port()) + "/cdn/model.onnx", hosts).error(),
            kModelUnreachable);
  EXPECT_EQ(model_fetch("https://localhost:" + std::to_string(server->port()) + "/cdn/model.onnx", hosts).error(),
            kModelUnreachable)
      << "only the first address must be on the hub";
  EXPECT_TRUE(server->requests().empty());
}

TEST_F(ModelHubServer, ProbeBodiesAreCapped) {
  // (16u << 20) + 1 is 16,777,217 bytes, one past 16 MiB, and the probe refuses such a body rather
  // than returning it.
  testing::TestResponse huge = testing::TestResponse::text(std::string((16u << 20) + 1, 'x'), 206);
  server->on("/big", huge);
  EXPECT_EQ(model_probe(url("/big"), "bytes=0-", hosts).error(), kModelUnreachable);
}

TEST_F(ModelHubServer, AHubThatNeverAnswersIsGivenUpOnAtTheTimeLimit) {
  // The connection is accepted and then nothing comes: only the whole-request limit ends the call
  // (the low-speed guard alone would wait 30 s, a trickling hub for ever).
  server->on("/stuck", testing::TestResponse::hang());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(model_probe(url("/stuck"), "bytes=0-1", hosts, std::chrono::milliseconds(300)).error(), kModelUnreachable);
  EXPECT_EQ(model_fetch(url("/stuck"), hosts, std::chrono::milliseconds(300)).error(), kModelUnreachable);
  // Whether a request got through its TLS handshake within the limit depends on the machine's
  // speed, so only the bound is checked.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

}  // namespace
}  // namespace quorvel
