#pragma once

// The setting that the crash test's writer keeps rewriting: large, so that a
// kill is likely to land inside a write, and carrying its own count, so that
// a whole value can be told from a mixed or cut one.

#include <cstdint>
#include <optional>
#include <string>

namespace gloamer::testing {

inline std::string writerBlob(int64_t count) {
  return std::to_string(count) + ":" +
         std::string(100000 + count % 1000, static_cast<char>('a' + count % 26));
}

// The count a whole blob carries; nullopt when the blob is not one.
inline std::optional<int64_t> writerBlobCount(const std::string& blob) {
  const auto colon = blob.find(':');
  if (colon == std::string::npos || colon == 0) {
    return std::nullopt;
  }
  const int64_t count = std::stoll(blob.substr(0, colon));
  return blob == writerBlob(count) ? std::optional<int64_t>(count) : std::nullopt;
}

}  // namespace gloamer::testing
