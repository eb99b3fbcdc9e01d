#include "app/files/replace_file.h"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "app/glib/gobject_ptr.h"

namespace gloamer {

namespace {

// The name a new content takes beside path until it is renamed over path:
// "." + the file's name + "." + six letters or digits.
std::string temporaryName(const std::string& path) {
  const CharPtr dir(g_path_get_dirname(path.c_str()));
  const CharPtr base(g_path_get_basename(path.c_str()));
  return std::string(dir.get()) + G_DIR_SEPARATOR_S + "." + base.get() + ".XXXXXX";
}

// Whether name is one of temporaryName()'s for the file named base.
bool isTemporaryOf(const std::string& name, const std::string& base) {
  const std::string start = "." + base + ".";
  if (name.size() != start.size() + 6 || name.compare(0, start.size(), start) != 0) {
    return false;
  }
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(start.size()), name.end(),
                     [](char c) { return g_ascii_isalnum(c) != FALSE; });
}

// A file being written that has no name yet, in the directory of path:
// killed at any moment before it is linked, it leaves nothing behind.
// Falls back to a named temporary where the file system has no unnamed files.
int openNewContent(const std::string& path, mode_t mode, std::string& named) {
  const CharPtr dir(g_path_get_dirname(path.c_str()));
  const int fd = ::open(dir.get(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  const int error = errno;
  if (fd >= 0) {
    named.clear();
    return fd;
  }
  if (error != EOPNOTSUPP && error != EISDIR && error != EINVAL) {
    errno = error;
    return -1;
  }
  named = temporaryName(path);
  return g_mkstemp_full(named.data(), O_WRONLY | O_CLOEXEC, static_cast<int>(mode));
}

// Gives an unnamed file a temporary name beside path; named is set to it.
bool linkNewContent(int fd, const std::string& path, std::string& named) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    named = temporaryName(path);
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (size_t i = named.size() - 6; i < named.size(); ++i) {
      named[i] = kLetters[g_random_int_range(0, sizeof kLetters - 1)];
    }
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, named.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      return true;
    }
    if (errno != EEXIST) {
      break;
    }
  }
  named.clear();
  return false;
}

bool hasContent(const std::string& path) {
  GStatBuf info;
  return g_lstat(path.c_str(), &info) == 0 && info.st_size > 0;
}

}  // namespace

std::string systemFailure(const std::string& what, const std::string& path, int error) {
  return what + " " + path + ": " + g_strerror(error);
}

void replaceFile(const std::string& path, std::string_view text, ReplaceOptions options) {
  std::string temp;
  const int fd = openNewContent(path, options.mode, temp);
  if (fd < 0) {
    throw std::runtime_error(systemFailure("could not create a new file beside", path, errno));
  }
  const auto fail = [&](const char* what, int error) {
    if (!temp.empty()) {
      g_unlink(temp.c_str());
    }
    throw std::runtime_error(systemFailure(what, path, error));
  };
  const char* data = text.data();
  size_t left = text.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      const int error = errno;
      ::close(fd);
      fail("could not write", error);
    }
    data += written;
    left -= static_cast<size_t>(written);
  }
  // Not flushed unless asked: the preference store would hold the UI thread
  // for a disk round trip five times per keystroke (p99 of a keystroke
  // 2.5 ms without, 7.3 ms with, here), and a crash of the program is
  // survived without it.
  if (options.flushOverContent && hasContent(path) && ::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    fail("could not write", error);
  }
  if (temp.empty() && !linkNewContent(fd, path, temp)) {
    const int error = errno;
    ::close(fd);
    fail("could not create a new file beside", error);
  }
  if (::close(fd) != 0) {
    fail("could not write", errno);
  }
  if (g_rename(temp.c_str(), path.c_str()) != 0) {
    fail("could not replace", errno);
  }
}

void removeStaleTemporaries(const std::string& path) {
  const CharPtr dirName(g_path_get_dirname(path.c_str()));
  const CharPtr base(g_path_get_basename(path.c_str()));
  const GPtr<GDir, g_dir_close> dir(g_dir_open(dirName.get(), 0, nullptr));
  if (!dir) {
    return;
  }
  while (const gchar* name = g_dir_read_name(dir.get())) {
    if (isTemporaryOf(name, base.get())) {
      const CharPtr stale(g_build_filename(dirName.get(), name, nullptr));
      if (g_file_test(stale.get(), G_FILE_TEST_IS_SYMLINK) == FALSE &&
          g_file_test(stale.get(), G_FILE_TEST_IS_REGULAR) != FALSE) {
        g_unlink(stale.get());
      }
    }
  }
}

}  // namespace gloamer
