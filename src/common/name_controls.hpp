#pragma once
// Characters a file name made from outside text must not keep: they are
// invisible, or they change how the rest of the name reads. Shared by every
// place that turns such text into a file name, so all of them replace the same
// characters.
#include <cstddef>
#include <string_view>

namespace quorvel {

// C0 controls, DEL, C1 controls (U+0080 to U+009F) and the bidirectional
// controls U+061C, U+200E, U+200F, U+202A to U+202E and U+2066 to U+2069, which
// reorder what follows them: "bidi<U+202E>gpj.exe" reads as "bidiexe.jpg".
bool is_name_control(char32_t cp);

// The length in bytes of the UTF-8 sequence at the start of `text` when it
// encodes such a character, else 0 (also for bytes that are not UTF-8).
std::size_t name_control_length(std::string_view text);

}  // namespace quorvel
