#pragma once
// What the notch shows of one toast: its text, the sender's short name and its arrival time.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/notices.hpp"

namespace quorvel {

// Up to three distinct cleaned <text> pieces of a toast's XML payload, in payload order.
std::vector<std::string> toast_text_pieces(std::string_view payload, NoticeFormat format = NoticeFormat::kWindows);

// Those pieces joined by " — ". Empty when the payload holds no usable text.
std::string extract_toast_body(std::string_view payload, NoticeFormat format = NoticeFormat::kWindows);

// One text piece cleaned: CDATA unwrapped, character references decoded, tags removed
// (br, p and div leave a space; kWindows only), white space collapsed.
std::string clean_toast_text(std::string_view piece, NoticeFormat format = NoticeFormat::kWindows);

// The sender's display name from its identity (an application id, an executable path or a
// dotted name); "Windows" when nothing can be derived.
std::string notice_app_name(std::string_view primary_id);

// FILETIME (100 ns ticks since 1601) to Unix milliseconds; 0 for a raw time of 0 or below.
std::int64_t filetime_to_unix_ms(std::int64_t raw);
std::int64_t unix_ms_to_filetime(std::int64_t unix_ms);

// The standard unsigned parse: one optional "+", then only decimal digits, no overflow.
std::optional<std::uint32_t> parse_u32(std::string_view text, int base = 10);

}  // namespace quorvel
