#pragma once
// Which addresses count as online-meeting links, and finding one in free text.
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::ics {

// "Teams", "Meet", "Zoom", "Webex", "GoTo", "Whereby", "Slack" or "Jitsi" for an https address on
// that service's host (or a subdomain) with a meeting path; nothing otherwise. The host is the
// real one: it ends at "/", "?", "#" or "\" and loses any "user:password@" part.
std::optional<std::string> meeting_link_label(std::string_view address);

// The first recognised https address in `text`, trailing punctuation removed.
std::optional<std::string> find_meeting_url(std::string_view text);

}  // namespace quorvel::ics
