/*
 * Sends HTTP requests through libcurl easy handles drawn from a small pool owned by each client's
 * shared State. perform validates headers, configures the handle, then loops once per redirect
 * hop: it re-checks the URL, reapplies method and body, sets the time left until the overall
 * deadline and runs the transfer. The on_header and on_body callbacks fill a Transfer and reset it
 * when a new response starts, and they enforce the body cap. Failures are sorted into HttpError
 * kinds from the curl code and from how far the reply got. Extra CA certificates from
 * $QUORVEL_CA_BUNDLE are added to every TLS context through on_ssl_ctx.
 */
#include "common/http.hpp"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "common/files.hpp"

namespace quorvel {
namespace {

// Case-insensitive comparison for ASCII header names. The cast to unsigned char keeps tolower
// defined for bytes above 0x7F.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Trims spaces and tabs at both ends, and also CR and LF at the end, because libcurl hands header
// lines over with their CRLF.
std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

bool is_token_char(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  // OR-ing with 0x20 folds uppercase letters onto lowercase, for example 'A' (0x41) becomes 'a'
  // (0x61), so one range test covers both cases.
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool valid_header_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return is_token_char(static_cast<unsigned char>(c)); });
}

// Line breaks and NUL would let a value smuggle extra headers into the request.
bool valid_header_value(std::string_view value) {
  // The explicit length 3 keeps the NUL in the set; built from the literal alone, the view would
  // end before it.
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool curl_ready() {
  // Static local initialization runs curl_global_init exactly once, even with concurrent callers,
  // and caches the outcome; a failure is never retried.
  static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ok;
}

// Owns the parsed certificates and frees them on destruction. Copying is deleted so that no two
// lists free the same X509.
struct CertList {
  std::vector<X509*> certs;
  CertList() = default;
  CertList(const CertList&) = delete;
  CertList& operator=(const CertList&) = delete;
  ~CertList() {
    for (X509* c : certs) X509_free(c);
  }
};

Result<std::shared_ptr<CertList>> load_extra_ca() {
  const char* path = std::getenv("QUORVEL_CA_BUNDLE");
  // An unset or empty variable is not an error: it returns success with a null pointer, which
  // means no extra certificates.
  if (!path || !*path) return std::shared_ptr<CertList>();
  auto text = read_file(path);
  if (!text) return fail(text.error());
  auto list = std::make_shared<CertList>();
  // The BIO reads straight from `text`, which outlives it because BIO_free runs before this
  // function returns.
  BIO* bio = BIO_new_mem_buf(text->data(), static_cast<int>(text->size()));
  if (!bio) return fail("cannot read CA certificates");
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) list->certs.push_back(cert);
  BIO_free(bio);
  ERR_clear_error();  // the loop ends on an expected "no start line"
  // A file that reads but holds no PEM certificate is an error rather than a silent no-op.
  if (list->certs.empty()) return fail(std::string("no PEM certificate in ") + path);
  return list;
}

}  // namespace

std::optional<std::string> HttpHeaders::get(std::string_view name) const {
  for (const auto& [k, v] : items_)
    if (iequals(k, name)) return v;
  return std::nullopt;
}

// A client keeps a few idle libcurl handles: a handle keeps its open connections, TLS sessions
// and parsed CA store, so a later request to the same host skips most of the TLS set-up cost.
struct HttpClient::State {
  HttpClientOptions options;
  std::shared_ptr<CertList> extra_ca;

  // A fifth idle handle is cleaned up rather than pooled, which bounds how many connections a
  // client keeps open.
  static constexpr std::size_t kMaxIdleHandles = 4;
  mutable std::mutex pool_mutex;
  mutable std::vector<CURL*> idle_handles;

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    for (CURL* h : idle_handles) curl_easy_cleanup(h);
  }

  // The lock is held only to pop a handle; creating a new one happens outside it. The result can
  // be null when curl_easy_init fails.
  CURL* take_handle() const {
    {
      std::lock_guard lock(pool_mutex);
      if (!idle_handles.empty()) {
        CURL* h = idle_handles.back();
        idle_handles.pop_back();
        return h;
      }
    }
    return curl_easy_init();
  }

  void give_back(CURL* h) const {
    // Reset runs before the lock is taken, so a pooled handle never carries the previous request's
    // options, URL or callbacks.
    curl_easy_reset(h);  // options only; connections and caches stay
    std::lock_guard lock(pool_mutex);
    if (idle_handles.size() < kMaxIdleHandles) {
      idle_handles.push_back(h);
      return;
    }
    curl_easy_cleanup(h);
  }
};

namespace {

using Clock = std::chrono::steady_clock;

// Per-request state shared by both callbacks. cap points at the client's max_body_bytes, and
// over_cap marks that on_body stopped the transfer.
struct Transfer {
  const std::optional<std::size_t>* cap = nullptr;
  HttpHeaders headers;
  std::string body;
  bool headers_complete = false;
  bool over_cap = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  // Returning less than n makes libcurl abort with a write error. For example, with a cap of 100,
  // a body of 90 and a 20-byte chunk, 110 > 100 stops the transfer.
  if (*t->cap && t->body.size() + n > **t->cap) {
    t->over_cap = true;
    return 0;
  }
  t->body.append(data, n);
  return n;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  // libcurl reports the status line of every response, including 100 Continue and redirects, so
  // everything gathered so far is dropped.
  if (line.starts_with("HTTP/")) {
    // A new response begins (after 100 Continue or a redirect): only the last one counts.
    t->headers = HttpHeaders();
    t->headers_complete = false;
    t->body.clear();
  } else if (trim_ows(line).empty()) {
    t->headers_complete = true;
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    t->headers.add(std::string(line.substr(0, colon)), std::string(trim_ows(line.substr(colon + 1))));
  }
  return n;
}

// libcurl calls this while setting up a TLS context, so the extra certificates join the system
// store for that connection.
CURLcode on_ssl_ctx(CURL*, void* ssl_ctx, void* user) {
  const auto* extra = static_cast<const CertList*>(user);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  for (X509* cert : extra->certs) X509_STORE_add_cert(store, cert);  // a duplicate is harmless
  ERR_clear_error();
  return CURLE_OK;
}

HttpError make_error(HttpError::Kind kind, std::string message, long status = 0, bool timed_out = false) {
  // The argument order follows HttpError's field order: kind, message, timed_out, status.
  return HttpError{kind, std::move(message), timed_out, status};
}

// Parses with libcurl's own URL parser, so a string libcurl cannot parse, or one with any scheme
// other than http or https, gives false.
bool is_http_url(std::string_view url) {
  CURLU* u = curl_url();
  bool ok = false;
  if (u && curl_url_set(u, CURLUPART_URL, std::string(url).c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && scheme) {
      ok = std::string_view(scheme) == "http" || std::string_view(scheme) == "https";
      curl_free(scheme);
    }
  }
  curl_url_cleanup(u);
  return ok;
}

// unique_ptr deleter that returns the handle to the pool instead of freeing it. It is not called
// for a null handle.
struct PooledHandle {
  const HttpClient::State* owner;
  void operator()(CURL* h) const { owner->give_back(h); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

HttpResult perform(const HttpClient::State& state, const HttpRequest& request) {
  const HttpClientOptions& opt = state.options;
  if (!curl_ready()) return std::unexpected(make_error(HttpError::Kind::NoReply, "libcurl could not start"));

  std::unique_ptr<curl_slist, ListDeleter> header_list;
  // Client-wide headers are appended first, then per-request ones, and each is validated before
  // anything is sent.
  for (const auto* set : {&opt.headers, &request.headers}) {
    for (const auto& [name, value] : set->items()) {
      if (!valid_header_name(name) || !valid_header_value(value))
        return std::unexpected(make_error(HttpError::Kind::InvalidRequest, "invalid request header " + name));
      // "Name;" is libcurl's way to send a header with an empty value.
      std::string line = value.empty() ? name + ";" : name + ": " + value;
      // curl_slist_append returns the list head, or null with the old list untouched. release
      // followed by reset hands ownership to the new head without freeing the list it still
      // contains.
      curl_slist* next = curl_slist_append(header_list.get(), line.c_str());
      if (!next) return std::unexpected(make_error(HttpError::Kind::InvalidRequest, "out of memory"));
      header_list.release();
      header_list.reset(next);
    }
  }

  std::unique_ptr<CURL, PooledHandle> easy(state.take_handle(), PooledHandle{&state});
  // A null handle means curl_easy_init failed, and the deleter is not run for it.
  if (!easy) return std::unexpected(make_error(HttpError::Kind::NoReply, "libcurl could not start"));
  CURL* h = easy.get();
  Transfer t;
  t.cap = &opt.max_body_bytes;
  // The error buffer has to live until curl_easy_perform returns; it is cleared before each hop.
  char curl_message[CURL_ERROR_SIZE] = {0};

  // Stops libcurl from using signals, for example during name-resolution timeouts, which would not
  // work with several threads doing requests.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // Only http and https are allowed at the transport level as well, on top of the is_http_url
  // check on each hop.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);  // redirects are followed below, hop by hop
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, curl_message);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  if (opt.connect_timeout) curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(opt.connect_timeout->count()));
  if (opt.low_speed) {
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, opt.low_speed->bytes_per_second);
    // libcurl takes the low-speed time in whole seconds.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(opt.low_speed->duration.count()));
  }
  if (opt.user_agent) curl_easy_setopt(h, CURLOPT_USERAGENT, opt.user_agent->c_str());
  // libcurl refuses early when a declared Content-Length is over the cap; on_body covers bodies of
  // unknown length.
  if (opt.max_body_bytes) curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(*opt.max_body_bytes));
  if (header_list) curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());
  // The CertList pointer stays valid because the State owning it outlives the call.
  if (state.extra_ca) {
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, on_ssl_ctx);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, state.extra_ca.get());
  }

  // Copies, because a 303, or a 301 or 302 after POST, changes the method and drops the body for
  // later hops.
  std::string method = request.method;
  std::optional<std::string> body = request.body;
  // Reapplied on every hop, because the handle keeps options from the previous hop. A bare GET
  // clears any custom verb, and a body is sent with an explicit size so it may contain NUL bytes.
  auto apply_method = [&] {
    if (method == "GET" && !body) {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, nullptr);
      return;
    }
    if (body) {
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, body->data());
    } else if (method == "HEAD") {
      curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    }
    // POST with a body is libcurl's default verb and needs no custom request; any other method
    // name, for example PUT or HEAD, is sent as given.
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method == "POST" && body ? nullptr : method.c_str());
  };

  const bool has_deadline = opt.total_timeout.has_value();
  // The deadline covers all hops together. The value_or(0) result is only used when has_deadline
  // is true.
  const Clock::time_point deadline = Clock::now() + opt.total_timeout.value_or(std::chrono::milliseconds(0));
  std::string url = request.url;
  int hops = 0;
  for (;;) {
    if (!is_http_url(url))
      return std::unexpected(make_error(HttpError::Kind::InvalidRequest, "not an http(s) URL: " + url));
    apply_method();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    if (has_deadline) {
      // Time left for this hop. For example, with an 8000 ms budget and 7999.6 ms already spent,
      // the 0 ms left is raised to 1, so libcurl fails almost at once instead of waiting without a
      // limit.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      // 0 would mean "no limit" to libcurl.
      curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(left, 1)));
    }
    // Cleared again here as well as in on_header, so a reply from a previous hop never leaks into
    // this one.
    t.headers = HttpHeaders();
    t.body.clear();
    t.headers_complete = false;
    curl_message[0] = '\0';

    CURLcode rc = curl_easy_perform(h);
    long status = 0;
    // The status stays 0 when no status line arrived.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (rc != CURLE_OK) {
      std::string why = curl_message[0] ? curl_message : curl_easy_strerror(rc);
      // Checked first: a cap hit in on_body surfaces as a generic write error, and over_cap is the
      // only sign of the real cause. Both cases occur only when max_body_bytes is set.
      if (t.over_cap || rc == CURLE_FILESIZE_EXCEEDED)
        return std::unexpected(make_error(HttpError::Kind::BodyTooLarge,
                                          "response body larger than " + std::to_string(*opt.max_body_bytes) + " bytes",
                                          status));
      if (rc == CURLE_URL_MALFORMAT || rc == CURLE_UNSUPPORTED_PROTOCOL)
        return std::unexpected(make_error(HttpError::Kind::InvalidRequest, why));
      const bool timed_out = rc == CURLE_OPERATION_TIMEDOUT;
      // The headers arrived in full, so the failure happened in the body; the status and the
      // timeout flag are kept for the caller.
      if (t.headers_complete && status > 0)
        return std::unexpected(make_error(HttpError::Kind::BodyFailed, why, status, timed_out));
      return std::unexpected(make_error(HttpError::Kind::NoReply, why, 0, timed_out));
    }

    char* location = nullptr;
    // libcurl fills the redirect target, already made absolute, even though FOLLOWLOCATION is off.
    curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
    if (opt.redirects.follow && status >= 300 && status <= 399 && location && *location) {
      // Each redirect counts as a hop: with max_hops 10 the 11th redirect fails, and with 0 the
      // first one does.
      if (++hops > opt.redirects.max_hops)
        return std::unexpected(make_error(HttpError::Kind::TooManyRedirects, "too many redirects", status));
      std::string next = location;
      // A non-http(s) target is reported as RedirectRefused, not InvalidRequest, because the
      // caller's own URL was fine.
      if (!is_http_url(next) || (opt.redirects.allow_hop && !opt.redirects.allow_hop(next)))
        return std::unexpected(make_error(HttpError::Kind::RedirectRefused, "redirect refused: " + next, status));
      // As browsers do: 303 always, and 301/302 after a POST, continue as a GET without a body.
      if (status == 303 || ((status == 301 || status == 302) && method == "POST")) {
        // HEAD stays HEAD so that no body is fetched after the redirect.
        if (method != "HEAD") method = "GET";
        body.reset();
        // Undoes the body options on the handle; apply_method on the next hop then sets a bare
        // GET.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, nullptr);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(-1));
      }
      url = std::move(next);
      continue;
    }

    HttpResponse response;
    response.status = status;
    response.headers = std::move(t.headers);
    response.body = std::move(t.body);
    char* effective = nullptr;
    curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
    // The effective URL from libcurl is preferred; the last requested URL is used when libcurl
    // gives none.
    response.final_url = effective ? effective : url;
    return response;
  }
}

}  // namespace

// Checks run in order: libcurl start-up, user agent, client headers, hop limit, then the CA
// bundle. The first failure ends creation.
Result<HttpClient> HttpClient::create(HttpClientOptions options) {
  if (!curl_ready()) return fail("libcurl could not start");
  if (options.user_agent && !valid_header_value(*options.user_agent)) return fail("invalid user agent");
  for (const auto& [name, value] : options.headers.items())
    if (!valid_header_name(name) || !valid_header_value(value)) return fail("invalid header " + name);
  if (options.redirects.max_hops < 0) return fail("negative redirect limit");
  auto extra = load_extra_ca();
  if (!extra) return fail(extra.error());
  auto state = std::make_shared<State>();
  state->options = std::move(options);
  state->extra_ca = std::move(*extra);
  return HttpClient(std::move(state));
}

// A CA bundle that cannot be read is skipped here, so plain never fails.
HttpClient HttpClient::plain() {
  auto state = std::make_shared<State>();
  if (auto extra = load_extra_ca()) state->extra_ca = std::move(*extra);
  return HttpClient(std::move(state));
}

HttpClient HttpClient::create_or_plain(HttpClientOptions options) {
  // The cap is copied before options are moved into create, so the fallback client can still keep
  // it.
  const std::optional<std::size_t> cap = options.max_body_bytes;
  if (auto built = create(std::move(options))) return std::move(*built);
  auto state = std::make_shared<State>();
  state->options.max_body_bytes = cap;
  if (auto extra = load_extra_ca()) state->extra_ca = std::move(*extra);
  return HttpClient(std::move(state));
}

HttpResult HttpClient::get(std::string_view url, const HttpHeaders& headers) const {
  HttpRequest request;
  request.url = std::string(url);
  request.headers = headers;
  // Sends a GET without a body, using the defaults of HttpRequest.
  return perform(*state_, request);
}

HttpResult HttpClient::send(const HttpRequest& request) const { return perform(*state_, request); }

const HttpClientOptions& HttpClient::options() const { return state_->options; }

// Every trailing slash is removed, for example "a/b//" becomes "a/b", so appending "/path" never
// doubles a slash.
std::string service_base_url(const char* env_name, std::string_view default_url) {
  const char* v = std::getenv(env_name);
  std::string url = (v && *v) ? std::string(v) : std::string(default_url);
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

}  // namespace quorvel
