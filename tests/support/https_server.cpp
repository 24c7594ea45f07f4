#include "support/https_server.hpp"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <csignal>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace quorvel::testing {

// Compares lengths first, then each byte with case folded, and returns the first match: a lookup
// of "content-type" finds "Content-Type".
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (k.size() == name.size() &&
        std::equal(k.begin(), k.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        }))
      return v;
  }
  return std::nullopt;
}

TestResponse TestResponse::json(std::string body, int status) {
  TestResponse r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

// Reuses json and changes only the content type.
TestResponse TestResponse::text(std::string body, int status) {
  TestResponse r = json(std::move(body), status);
  r.content_type = "text/plain";
  return r;
}

// The body stays empty; the status defaults to 302.
TestResponse TestResponse::redirect(std::string location, int status) {
  TestResponse r;
  r.status = status;
  r.content_type = "text/plain";
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

std::filesystem::path test_ca_pem() { return fixture_path("tls/ca.pem"); }
std::filesystem::path test_server_cert_pem() { return fixture_path("tls/server.pem"); }
std::filesystem::path test_server_key_pem() { return fixture_path("tls/server.key"); }

ScopedTestCa::ScopedTestCa() : env_("QUORVEL_CA_BUNDLE", test_ca_pem().c_str()) {}

struct TestServer::Impl {
  TestServer::Scheme scheme = TestServer::Scheme::Http;
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  int port = 0;

  mutable std::mutex mutex;
  std::condition_variable stopping_cv;
  bool stopping = false;
  std::map<std::string, TestHandler> handlers;
  std::vector<RecordedRequest> log;
  // Atomic because server threads add to it outside the mutex.
  std::atomic<std::uint64_t> endless_sent{0};

  void serve(const httplib::Request& req, httplib::Response& res) {
    // httplib would cut the body to a requested Range on its own; handlers decide that here, so
    // a test can answer a ranged request however the real service would. The request object is
    // the server's own (non-const) one.
    const_cast<httplib::Request&>(req).ranges.clear();
    RecordedRequest rec;
    rec.method = req.method;
    // Uses the request target as received, and falls back to the path when the target is empty.
    const std::string& target = req.target.empty() ? req.path : req.target;
    // For example, "/v1/latest?from=USD" gives path "/v1/latest" and query "from=USD"; "/a?" gives
    // has_query with an empty query.
    auto q = target.find('?');
    rec.path = target.substr(0, q);
    if (q != std::string::npos) {
      rec.has_query = true;
      rec.query = target.substr(q + 1);
    }
    for (const auto& [k, v] : req.headers) rec.headers.emplace_back(k, v);
    rec.body = req.body;

    TestHandler handler;
    {
      std::lock_guard lock(mutex);
      // The request is logged before any handler runs, so requests to unknown paths and hanging
      // replies still show in requests().
      log.push_back(rec);
      // The handler is copied under the lock and called outside it, so a handler may call on() or
      // requests() itself, and replacing a handler does not touch a call already running.
      if (auto it = handlers.find(rec.path); it != handlers.end()) handler = it->second;
    }
    TestResponse out = handler ? handler(rec) : TestResponse::text("not found", 404);

    if (out.delay.count() > 0) {
      std::unique_lock lock(mutex);
      // Sleeps for up to the delay, but wakes as soon as the destructor raises stopping.
      stopping_cv.wait_for(lock, out.delay, [&] { return stopping; });
    }
    res.status = out.status;
    for (const auto& [k, v] : out.headers) res.set_header(k, v);
    if (out.cut_after) {
      auto body = std::make_shared<std::string>(std::move(out.body));
      // For example, a 1000-byte body with cut_after 300 announces 1000 bytes, writes bytes 0 to
      // 299 and drops the connection; a cut_after larger than the body sends the whole body and
      // still drops it.
      const std::size_t keep = std::min(*out.cut_after, body->size());
      res.set_content_provider(body->size(), out.content_type,
                               [body, keep](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset < keep) sink.write(body->data() + offset, keep - offset);
                                 return false;  // drops the connection mid-body
                               });
    } else if (out.endless) {
      auto start = std::make_shared<std::string>(std::move(out.body));
      auto filler = std::make_shared<std::string>(64 * 1024, ' ');
      res.set_chunked_content_provider(out.content_type, [this, start, filler](size_t offset, httplib::DataSink& sink) {
        {
          std::lock_guard lock(mutex);
          // Checked on every chunk, so the destructor's stop is not held up by a reply that never
          // ends.
          if (stopping) return false;
        }
        // The first call, at offset 0, sends the whole start text; once the offset passes its
        // size, each call sends 64 KiB of spaces. An empty start goes straight to the spaces.
        const std::string& piece = offset < start->size() ? *start : *filler;
        const char* data = piece.data() + (offset < start->size() ? offset : 0);
        const std::size_t size = offset < start->size() ? start->size() - offset : filler->size();
        if (!sink.write(data, size)) return false;  // the client went away
        endless_sent.fetch_add(size);
        return true;
      });
    } else if (out.chunked) {
      auto body = std::make_shared<std::string>(std::move(out.body));
      res.set_chunked_content_provider(out.content_type, [body](size_t offset, httplib::DataSink& sink) {
        if (offset < body->size()) {
          // Sends at most 512 bytes per chunk: a 1200-byte body goes as 512, 512 and 176 bytes,
          // then done().
          sink.write(body->data() + offset, std::min<size_t>(body->size() - offset, 512));
        } else {
          sink.done();
        }
        return true;
      });
    } else {
      res.set_content(out.body, out.content_type);
    }
  }
};

std::unique_ptr<TestServer> TestServer::start(Scheme scheme) {
  // A client that hangs up mid-reply must end that reply, not the test process.
  std::signal(SIGPIPE, SIG_IGN);
  auto impl = std::make_unique<Impl>();
  impl->scheme = scheme;
  if (scheme == Scheme::Https) {
    auto ssl = std::make_unique<httplib::SSLServer>(test_server_cert_pem().c_str(), test_server_key_pem().c_str());
    if (!ssl->is_valid()) throw std::runtime_error("test server: cannot load the TLS fixtures");
    impl->server = std::move(ssl);
  } else {
    impl->server = std::make_unique<httplib::Server>();
  }
  httplib::Server& svr = *impl->server;
  svr.set_keep_alive_timeout(1);
  // httplib gives a client 5 s to finish its TLS handshake and request, then drops it; under the
  // sanitizers on a loaded machine a client can take longer than that and fails as unreachable.
  svr.set_read_timeout(30, 0);
  svr.set_write_timeout(30, 0);
  svr.set_keep_alive_max_count(100);  // like real servers, so reused connections are measured as such
  svr.set_tcp_nodelay(true);  // else Nagle plus delayed ACKs add ~40 ms to every reused connection
  // The routes hold a raw pointer because impl is moved into the TestServer later; moving the
  // unique_ptr leaves the Impl where it is, and the destructor joins the thread before the Impl is
  // freed.
  Impl* raw = impl.get();
  auto route = [raw](const httplib::Request& req, httplib::Response& res) { raw->serve(req, res); };
  svr.Get(".*", route);
  svr.Post(".*", route);
  svr.Put(".*", route);
  svr.Patch(".*", route);
  svr.Delete(".*", route);
  svr.Options(".*", route);

  // Asks for any free port on loopback only; a result of zero or less means binding failed, and
  // start throws.
  impl->port = svr.bind_to_any_port("127.0.0.1");
  if (impl->port <= 0) throw std::runtime_error("test server: cannot bind 127.0.0.1");
  impl->thread = std::thread([raw] { raw->server->listen_after_bind(); });
  // stop() is a no-op until the accept loop runs; wait for it so a quick destruction cannot hang.
  while (!svr.is_running()) std::this_thread::yield();
  return std::unique_ptr<TestServer>(new TestServer(std::move(impl)));
}

TestServer::TestServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Wakes any delayed reply and stops endless ones first, then stops the accept loop, then joins the
// thread, so the join cannot wait on a reply that is still sleeping.
TestServer::~TestServer() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->stopping_cv.notify_all();
  impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string TestServer::base_url() const {
  return std::string(impl_->scheme == Scheme::Https ? "https" : "http") + "://127.0.0.1:" + std::to_string(impl_->port);
}

int TestServer::port() const { return impl_->port; }

void TestServer::on(const std::string& path, TestHandler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->handlers[path] = std::move(handler);
}

void TestServer::on(const std::string& path, TestResponse fixed) {
  // The fixed reply is held in the handler and copied out for each request, so every request gets
  // the same reply.
  on(path, [fixed = std::move(fixed)](const RecordedRequest&) { return fixed; });
}

// Returns a copy, so the caller can read it without the lock while server threads keep adding
// requests.
std::vector<RecordedRequest> TestServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->log;
}

std::vector<RecordedRequest> TestServer::requests_to(const std::string& path) const {
  std::lock_guard lock(impl_->mutex);
  std::vector<RecordedRequest> out;
  for (const auto& r : impl_->log)
    if (r.path == path) out.push_back(r);
  return out;
}

std::uint64_t TestServer::endless_bytes_sent() const { return impl_->endless_sent.load(); }

// Clears only the log; the handlers stay.
void TestServer::clear_requests() {
  std::lock_guard lock(impl_->mutex);
  impl_->log.clear();
}

}  // namespace quorvel::testing
