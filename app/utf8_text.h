#pragma once

// Which byte strings are UTF-8 text.

#include <string_view>

namespace gloamer {

// Well-formed UTF-8 as Unicode defines it: no overlong forms, no surrogates,
// nothing above U+10FFFF, no truncated sequence. NUL and a byte-order mark
// are text like any other.
bool isValidUtf8(std::string_view text);

}  // namespace gloamer
