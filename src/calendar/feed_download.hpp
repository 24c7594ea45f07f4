#pragma once
// Downloading one calendar feed, with the sentences the user sees when it fails.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace quorvel {

// Feeds larger than this are refused as cut off; real calendars stay far below it.
inline constexpr std::size_t kMaxFeedBytes = 32u << 20;

// Fetches an https link (redirects followed only to https) within 20 s. Success is the body as
// received (bytes; the reader makes the texts it keeps valid UTF-8); failure one sentence.
Result<std::string> download_calendar_feed(std::string_view url);

// What the refresh and the subscription commands download with; tests may substitute it.
using FeedDownloader = std::function<Result<std::string>(const std::string& url)>;

}  // namespace quorvel
