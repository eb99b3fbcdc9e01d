#pragma once

// Reading a small file of our own whole, without trusting what stands at its
// place: another program, or a person, may have put a FIFO, a device or a
// huge file there.

#include <cstddef>
#include <optional>
#include <string>

namespace gloamer {

// The whole content of the regular file at path (symbolic links followed);
// nullopt when nothing is there. Throws std::runtime_error worded by
// systemFailure(), or saying that path is not a regular file or is larger
// than maxSize bytes. Never blocks: a FIFO is refused, not opened for good.
std::optional<std::string> readBoundedFile(const std::string& path, size_t maxSize);

// maxSize in the words of readBoundedFile's failure: "16 MiB", "64 KiB", "100 bytes".
std::string sizeInWords(size_t size);

}  // namespace gloamer
