#pragma once
// The text of a desktop notification's body as the user sees it. A body may carry the small
// markup the notification protocol allows: the tags <b>, <i>, <u>, <a href="...">, <img alt="...">
// and XML's character references. Anything else is text as written: a "<" that opens none of
// those tags ("Alice <alice@example.com>", "New mail <x>", "a < b") and an "&" that starts no
// reference ("AT&T", "&copy;").
#include <string>
#include <string_view>

namespace quorvel {

// The body without its markup: the tags dropped (an image leaves its alt text), the references
// decoded. White space is kept as sent.
std::string notification_body_text(std::string_view body);

}  // namespace quorvel
