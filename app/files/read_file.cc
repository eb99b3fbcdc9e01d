#include "app/files/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "app/files/replace_file.h"

namespace gloamer {

std::string sizeInWords(size_t size) {
  if (size >= (size_t{1} << 20) && size % (size_t{1} << 20) == 0) {
    return std::to_string(size >> 20) + " MiB";
  }
  if (size >= (size_t{1} << 10) && size % (size_t{1} << 10) == 0) {
    return std::to_string(size >> 10) + " KiB";
  }
  return std::to_string(size) + " bytes";
}

std::optional<std::string> readBoundedFile(const std::string& path, size_t maxSize) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) {
      return std::nullopt;
    }
    throw std::runtime_error(systemFailure("could not read", path, errno));
  }
  const auto checkKind = [&](const struct stat& found) {
    if (!S_ISREG(found.st_mode)) {
      throw std::runtime_error(path + " is not a regular file");
    }
    if (static_cast<unsigned long long>(found.st_size) > maxSize) {
      throw std::runtime_error(path + " is larger than " + sizeInWords(maxSize));
    }
  };
  // Checked before the opening, because a FIFO would hold open() until a
  // writer came; not blocking, and checked again once open, because it may
  // have been replaced meanwhile.
  checkKind(info);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    throw std::runtime_error(systemFailure("could not read", path, errno));
  }
  std::string content;
  try {
    if (::fstat(fd, &info) != 0) {
      throw std::runtime_error(systemFailure("could not read", path, errno));
    }
    checkKind(info);
    // Room for what fstat saw and one byte more, which tells a file that
    // grew meanwhile; grown, up to one byte over the limit, while it grows.
    content.resize(static_cast<size_t>(info.st_size) + 1);
    size_t got = 0;
    for (;;) {
      if (got == content.size()) {
        if (got > maxSize) {
          break;
        }
        content.resize(std::min(content.size() * 2, maxSize + 1));
      }
      const ssize_t n = ::read(fd, content.data() + got, content.size() - got);
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n < 0) {
        throw std::runtime_error(systemFailure("could not read", path, errno));
      }
      if (n == 0) {
        break;
      }
      got += static_cast<size_t>(n);
    }
    if (got > maxSize) {
      info.st_size = static_cast<off_t>(got);
      checkKind(info);
    }
    content.resize(got);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  return content;
}

}  // namespace gloamer
