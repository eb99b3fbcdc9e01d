#include "app/files/replace_file.h"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <optional>
#include <stdexcept>

#include "app/glib/gobject_ptr.h"

namespace gloamer {

namespace {

// How old a temporary that cannot be opened must be before it is removed as a
// leftover: far longer than any replacement takes.
constexpr time_t kUnlockableStaleSeconds = 600;

// As many symbolic links as the kernel follows in one lookup.
constexpr int kMaxLinks = 40;

// The file that path stands for once the symbolic links at it are followed,
// a relative target read from its own link's folder; path itself when no link
// is there. A link to nothing gives where its file would be.
std::string finalTarget(const std::string& path) {
  std::string current = path;
  for (int hops = 0;; ++hops) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      return current;
    }
    if (hops == kMaxLinks) {
      throw std::runtime_error(systemFailure("could not replace", path, ELOOP));
    }
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
    if (length < 0 || static_cast<size_t>(length) == target.size()) {
      throw std::runtime_error(
          systemFailure("could not replace", path, length < 0 ? errno : ENAMETOOLONG));
    }
    target.resize(static_cast<size_t>(length));
    if (!g_path_is_absolute(target.c_str())) {
      const CharPtr dir(g_path_get_dirname(current.c_str()));
      target = CharPtr(g_build_filename(dir.get(), target.c_str(), nullptr)).get();
    }
    current = std::move(target);
  }
}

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

// Whether fd is the file that name now stands for.
bool sameFile(int fd, const std::string& name) {
  struct stat open {};
  struct stat named {};
  return ::fstat(fd, &open) == 0 && ::lstat(name.c_str(), &named) == 0 &&
         open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// The temporary of a named replacement was removed before it was locked.
struct TemporaryTaken {};

// The file the new content replaces, whose permissions it takes, so that a
// file its owner made private (or read-only) stays so, and whose owner and
// group it takes, so that root saving another user's file leaves it theirs.
// Without one, the new content has mode less the umask and the process's
// own owner.
std::optional<struct stat> fileToReplace(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
    return info;
  }
  return std::nullopt;
}

void replaceFileOnce(const std::string& path, std::string_view text, ReplaceOptions options) {
  std::string temp;
  const int fd = openNewContent(path, options.mode, temp);
  if (fd < 0) {
    throw std::runtime_error(systemFailure("could not create a new file beside", path, errno));
  }
  // Held from before the new content has a name until it has taken path's
  // place: the clean-up of another process leaves a locked temporary alone.
  // A duplicate keeps the lock once fd is closed, which must come before the
  // rename, since closing is where some file systems report a failed write.
  const int lock = ::dup(fd);
  const bool named = !temp.empty();
  const auto fail = [&](const char* what, int error) {
    if (!temp.empty()) {
      g_unlink(temp.c_str());
    }
    if (lock >= 0) {
      ::close(lock);
    }
    throw std::runtime_error(systemFailure(what, path, error));
  };
  if (lock < 0) {
    const int error = errno;
    ::close(fd);
    fail("could not create a new file beside", error);
  }
  const bool locked = ::flock(lock, LOCK_EX | LOCK_NB) == 0;
  if (named && (!locked || !sameFile(fd, temp))) {
    // A clean-up took the named file before the lock (only one can hold a
    // lock on a file this fresh): it is gone, or about to be, or the name is
    // another's now. Either way it is not ours to remove.
    temp.clear();
    ::close(fd);
    ::close(lock);
    throw TemporaryTaken{};
  }
  if (!locked) {
    const int error = errno;
    ::close(fd);
    fail("could not lock a new file beside", error);
  }
  if (const auto old = fileToReplace(path)) {
    // Mostly the new file has them already: a change of either is an update
    // of the inode that the file system journals, each time the file is saved.
    struct stat made {};
    const bool known = ::fstat(fd, &made) == 0;
    // Refused to a process that may not give the file away (EPERM), or in a
    // user namespace that has no such owner (EINVAL): the content is still
    // replaced, now under the process's own owner.
    if ((!known || made.st_uid != old->st_uid || made.st_gid != old->st_gid) &&
        ::fchown(fd, old->st_uid, old->st_gid) != 0 && errno != EPERM && errno != EINVAL) {
      const int error = errno;
      ::close(fd);
      fail("could not set the owner of a new file beside", error);
    }
    if ((!known || (made.st_mode & 07777) != (old->st_mode & 0777)) &&
        ::fchmod(fd, old->st_mode & 0777) != 0) {
      const int error = errno;
      ::close(fd);
      fail("could not set the permissions of a new file beside", error);
    }
  }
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
  ::close(lock);
}

// Removes one temporary unless a replacement still owns it: a running one
// holds its lock from before the name exists until the rename. The lock is
// taken here while the name is removed, so that no replacement can start
// owning it meanwhile. A temporary that cannot be opened to try its lock is
// removed only once it is old enough that no replacement can still be
// running.
void removeIfStale(const std::string& name) {
  struct stat named {};
  if (::lstat(name.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) {
    return;
  }
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == EACCES && named.st_mtime < ::time(nullptr) - kUnlockableStaleSeconds) {
      g_unlink(name.c_str());
    }
    return;
  }
  // Still the same file once locked: a finished replacement renamed it away,
  // and another may since have linked a new one under the same name.
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && sameFile(fd, name)) {
    g_unlink(name.c_str());
  }
  ::close(fd);
}

// Removes the stale temporaries of path, in its folder.
void removeStaleBeside(const std::string& path) {
  const CharPtr dirName(g_path_get_dirname(path.c_str()));
  const CharPtr base(g_path_get_basename(path.c_str()));
  const GPtr<GDir, g_dir_close> dir(g_dir_open(dirName.get(), 0, nullptr));
  if (!dir) {
    return;
  }
  while (const gchar* name = g_dir_read_name(dir.get())) {
    if (isTemporaryOf(name, base.get())) {
      removeIfStale(CharPtr(g_build_filename(dirName.get(), name, nullptr)).get());
    }
  }
}

}  // namespace

std::string systemFailure(const std::string& what, const std::string& path, int error) {
  return what + " " + path + ": " + g_strerror(error);
}

void replaceFile(const std::string& path, std::string_view text, ReplaceOptions options) {
  const std::string target = finalTarget(path);
  // Through a link, only a file is replaced: renamed over the device or FIFO
  // a link leads to (a record file linked to /dev/zero), the new content
  // would take that node's place in a folder that is not ours.
  if (struct stat info{};
      target != path && ::lstat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    throw std::runtime_error("could not replace " + path + ": " + target +
                             " is not a regular file");
  }
  // A named temporary can be taken by another process's clean-up in the
  // moment between its creation and its lock; the next attempt gets another.
  for (int attempt = 1;; ++attempt) {
    try {
      replaceFileOnce(target, text, options);
      return;
    } catch (const TemporaryTaken&) {
      if (attempt == 3) {
        throw std::runtime_error(systemFailure("could not replace", target, ENOENT));
      }
    }
  }
}

void removeStaleTemporaries(const std::string& path) {
  removeStaleBeside(path);
  try {
    if (const std::string target = finalTarget(path); target != path) {
      removeStaleBeside(target);
    }
  } catch (const std::runtime_error&) {
    // A loop of links ends at no file: nothing was written beside one.
  }
}

}  // namespace gloamer
