#include "calendar/feed_download.hpp"

#include <chrono>

#include "common/http.hpp"

namespace quorvel {
namespace {

bool is_https(std::string_view url) {
  static constexpr std::string_view kScheme = "https://";
  if (url.size() < kScheme.size()) return false;
  for (size_t i = 0; i < kScheme.size(); ++i) {
    char c = url[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != kScheme[i]) return false;
  }
  return true;
}

constexpr const char* kUnreachable = "Couldn't reach the calendar. Check the link and your connection.";
constexpr const char* kRefused = "The calendar refused the link. It may have been reset or unpublished.";
constexpr const char* kCutOff = "The calendar download was cut off.";

std::string status_sentence(long status) {
  if (status == 401 || status == 403 || status == 404) return kRefused;
  return "The calendar server answered " + std::to_string(status) + ".";
}

}  // namespace

Result<std::string> download_calendar_feed(std::string_view url) {
  HttpClientOptions options;
  options.total_timeout = std::chrono::seconds(20);
  options.user_agent = "Quorvel calendar";
  // A secret calendar link must not leave TLS, not even through a redirect.
  options.redirects = RedirectPolicy::follow_up_to(10, is_https);
  options.max_body_bytes = kMaxFeedBytes;
  auto client = HttpClient::create(std::move(options));
  if (!client) return fail("Couldn't start the download.");
  if (!is_https(url)) return fail(kUnreachable);

  auto reply = client->get(url);
  if (!reply) {
    const HttpError& e = reply.error();
    switch (e.kind) {
      case HttpError::Kind::BodyFailed:
      case HttpError::Kind::BodyTooLarge:
        // The status arrived before the body failed; a refusal still reads as one.
        if (e.status != 0 && (e.status < 200 || e.status > 299)) return fail(status_sentence(e.status));
        return fail(kCutOff);
      default:
        // No answer, a redirect refused (it would leave https) or one redirect too many (a loop):
        // in each case the calendar itself was never reached.
        return fail(kUnreachable);
    }
  }
  if (!reply->is_success()) return fail(status_sentence(reply->status));
  if (reply->body.find("BEGIN:VCALENDAR") == std::string::npos)
    return fail("That link isn't an iCal calendar. Use the secret iCal / ICS address.");
  return std::move(reply->body);
}

}  // namespace quorvel
