#pragma once

// Which byte strings are UTF-8 text.

#include <cstddef>
#include <string>
#include <string_view>

namespace gloamer {

// Well-formed UTF-8 as Unicode defines it: no overlong forms, no surrogates,
// nothing above U+10FFFF, no truncated sequence. NUL and a byte-order mark
// are text like any other.
bool isValidUtf8(std::string_view text);

// The text of UTF-8 text cut to at most maxChars characters (code points,
// maxChars > 0), the last of them "…" when any were cut off. The cut falls
// between characters, never inside one.
std::string shortenText(std::string_view text, size_t maxChars);

}  // namespace gloamer
