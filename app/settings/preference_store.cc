#include "app/settings/preference_store.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <coroutine>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

#include "app/async/gio_awaiter.h"
#include "app/glib/gobject_ptr.h"

namespace gloamer {

std::string resolveDataHome() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && xdg[0] != '\0') {
    return xdg;
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') {
    throw std::runtime_error("neither XDG_DATA_HOME nor HOME is set");
  }
  return std::string(home) + "/.local/share";
}

namespace {

std::string stripExtension(const char* path) {
  gchar* base = g_path_get_basename(path);
  std::string name(base);
  g_free(base);
  const auto dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) {
    name.resize(dot);
  }
  return name;
}

std::optional<std::string> applicationId() {
  GApplication* app = g_application_get_default();
  const char* id = app != nullptr ? g_application_get_application_id(app) : nullptr;
  if (id == nullptr || id[0] == '\0') {
    return std::nullopt;
  }
  return id;
}

std::string joinPath(const std::string& dir, const std::string& name) {
  gchar* joined = g_build_filename(dir.c_str(), name.c_str(), nullptr);
  std::string result(joined);
  g_free(joined);
  return result;
}

bool isDirectory(const std::string& path) {
  return g_file_test(path.c_str(), G_FILE_TEST_IS_DIR) != FALSE;
}

// Creates dir and its missing parents, one level at a time, without holding
// the UI thread. A level that appears meanwhile (a concurrent write made it)
// is fine.
Task<> makeDirectories(const std::string& dir, GCancellable* cancellable) {
  std::vector<GObjectPtr<GFile>> missing;
  GObjectPtr<GFile> level(g_file_new_for_path(dir.c_str()));
  while (level && g_file_query_exists(level.get(), nullptr) == FALSE) {
    GObjectPtr<GFile> parent(g_file_get_parent(level.get()));
    missing.push_back(std::move(level));
    level = std::move(parent);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    GFile* file = it->get();
    AsyncResult r = co_await gioCall([file, cancellable](GAsyncReadyCallback cb, gpointer data) {
      g_file_make_directory_async(file, G_PRIORITY_DEFAULT, cancellable, cb, data);
    });
    GError* error = nullptr;
    if (g_file_make_directory_finish(file, r.get(), &error) == FALSE) {
      if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_EXISTS) &&
          g_file_query_file_type(file, G_FILE_QUERY_INFO_NONE, nullptr) == G_FILE_TYPE_DIRECTORY) {
        g_error_free(error);
        continue;
      }
      throwIfError(error);
    }
  }
}

// The executable's file name without its extension, from its path with
// symbolic links resolved; read without holding the UI thread.
Task<std::string> resolveExecutableName(GCancellable* cancellable) {
  GObjectPtr<GFile> self(g_file_new_for_path("/proc/self/exe"));
  AsyncResult r = co_await gioCall([&self, cancellable](GAsyncReadyCallback cb, gpointer data) {
    g_file_query_info_async(self.get(), G_FILE_ATTRIBUTE_STANDARD_SYMLINK_TARGET,
                            G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, G_PRIORITY_DEFAULT, cancellable,
                            cb, data);
  });
  throwIfCancelled(cancellable);
  GObjectPtr<GFileInfo> info(g_file_query_info_finish(self.get(), r.get(), nullptr));
  const char* target = info ? g_file_info_get_symlink_target(info.get()) : nullptr;
  co_return target != nullptr ? stripExtension(target) : std::string();
}

// The preference directory as the rule gives it now: below the data home,
// named after the application; an existing directory named after the
// executable serves instead of a missing one; otherwise it is created.
// executable caches the executable's name, which is the same all process long;
// it is shared with the caller's store, so that it can be written after a
// wait that outlived the store.
Task<std::string> findPreferenceDirectory(std::shared_ptr<std::optional<std::string>> executable,
                                          GCancellable* cancellable) {
  const std::string home = resolveDataHome();
  if (!*executable) {
    std::string name = co_await resolveExecutableName(cancellable);
    *executable = std::move(name);
  }
  const std::string exe = **executable;
  const std::string name = applicationId().value_or(exe);
  if (name.empty()) {
    throw std::runtime_error("neither the application identifier nor the program's name is known");
  }
  const std::string preferred = joinPath(home, name);
  if (g_file_test(preferred.c_str(), G_FILE_TEST_EXISTS) != FALSE) {
    co_return preferred;
  }
  if (!exe.empty()) {
    const std::string older = joinPath(home, exe);
    if (isDirectory(older)) {
      co_return older;
    }
  }
  co_await makeDirectories(preferred, cancellable);
  throwIfCancelled(cancellable);
  co_return preferred;
}

std::string systemFailure(const std::string& what, const std::string& path, int error) {
  return what + " " + path + ": " + g_strerror(error);
}

// The name a new content takes beside path until it is renamed over path:
// "." + the file's name + "." + six letters or digits.
std::string temporaryName(const std::string& path) {
  gchar* dir = g_path_get_dirname(path.c_str());
  gchar* base = g_path_get_basename(path.c_str());
  std::string temp = std::string(dir) + G_DIR_SEPARATOR_S + "." + base + ".XXXXXX";
  g_free(dir);
  g_free(base);
  return temp;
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

// Removes what a write that was cut short (a killed process) left beside path.
// With unnamed files that is at most the moment between linking and renaming;
// where the file system has none, the whole write.
void removeStaleTemporaries(const std::string& path) {
  gchar* dirName = g_path_get_dirname(path.c_str());
  gchar* base = g_path_get_basename(path.c_str());
  GDir* dir = g_dir_open(dirName, 0, nullptr);
  if (dir != nullptr) {
    while (const gchar* name = g_dir_read_name(dir)) {
      if (isTemporaryOf(name, base)) {
        gchar* stale = g_build_filename(dirName, name, nullptr);
        if (g_file_test(stale, G_FILE_TEST_IS_SYMLINK) == FALSE &&
            g_file_test(stale, G_FILE_TEST_IS_REGULAR) != FALSE) {
          g_unlink(stale);
        }
        g_free(stale);
      }
    }
    g_dir_close(dir);
  }
  g_free(base);
  g_free(dirName);
}

// A file being written that has no name yet, in the directory of path:
// killed at any moment before it is linked, it leaves nothing behind.
// Falls back to a named temporary where the file system has no unnamed files.
int openNewContent(const std::string& path, std::string& named) {
  gchar* dir = g_path_get_dirname(path.c_str());
  const int fd = ::open(dir, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  const int error = errno;
  g_free(dir);
  if (fd >= 0) {
    named.clear();
    return fd;
  }
  if (error != EOPNOTSUPP && error != EISDIR && error != EINVAL) {
    errno = error;
    return -1;
  }
  named = temporaryName(path);
  return g_mkstemp_full(named.data(), O_WRONLY | O_CLOEXEC, 0666);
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

// Writes the whole text to a new file beside path and renames it over path,
// so that a crash or a full disk at any moment leaves either the old or the
// new content, never a part of either, and a crash leaves no other file.
void replaceFile(const std::string& path, const std::string& text) {
  std::string temp;
  const int fd = openNewContent(path, temp);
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
  // No flush before the rename: it would hold the UI thread for a disk
  // round trip five times per keystroke (p99 of a keystroke 2.5 ms without,
  // 7.3 ms with, here), and a crash of the program is survived without it.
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

// The file's whole content; nullopt when there is none. Only a regular file
// of at most kMaxFileSize is read: a FIFO would hold the UI thread in open()
// until a writer came, and a device or a huge file in reading.
std::optional<std::string> readSettingsFile(const std::string& path) {
  GStatBuf info;
  if (g_stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) {
      return std::nullopt;
    }
    throw std::runtime_error(systemFailure("could not read", path, errno));
  }
  const auto checkKind = [&](const GStatBuf& found) {
    if (!S_ISREG(found.st_mode)) {
      throw std::runtime_error(path + " is not a regular file");
    }
    if (found.st_size > static_cast<off_t>(PreferenceStore::kMaxFileSize)) {
      throw std::runtime_error(path + " is larger than " +
                               std::to_string(PreferenceStore::kMaxFileSize >> 20) + " MiB");
    }
  };
  checkKind(info);
  // Not blocking, and checked again once open: it may have been replaced.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    throw std::runtime_error(systemFailure("could not read", path, errno));
  }
  std::string content;
  try {
    if (fstat(fd, &info) != 0) {
      throw std::runtime_error(systemFailure("could not read", path, errno));
    }
    checkKind(info);
    // One byte more than allowed tells a file that grew meanwhile.
    content.resize(PreferenceStore::kMaxFileSize + 1);
    size_t got = 0;
    while (got < content.size()) {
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
    if (got > PreferenceStore::kMaxFileSize) {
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

}  // namespace

// One opening in progress, with the calls that wait for it.
struct PreferenceStore::Opening {
  bool done = false;
  std::exception_ptr error;
  std::vector<std::coroutine_handle<>> waiters;

  // Holds no ownership: the awaiting coroutine keeps the opening alive.
  struct Awaiter {
    Opening* opening;
    bool await_ready() const noexcept { return opening->done; }
    void await_suspend(std::coroutine_handle<> awaiting) { opening->waiters.push_back(awaiting); }
    void await_resume() const {
      if (opening->error) {
        std::rethrow_exception(opening->error);
      }
    }
  };
};

PreferenceStore::PreferenceStore() = default;
PreferenceStore::~PreferenceStore() = default;

Task<> PreferenceStore::open() {
  if (open_) {
    co_return;
  }
  // Held here: an opening that needs no wait is over, and forgotten by the
  // store, before runOpening returns.
  std::shared_ptr<Opening> opening = opening_;
  if (!opening) {
    opening = opening_ = std::make_shared<Opening>();
    spawn(runOpening(opening));
  }
  co_await Opening::Awaiter{opening.get()};
}

Task<> PreferenceStore::runOpening(std::shared_ptr<Opening> opening) {
  const auto alive = lifetime_.hold();
  std::string path;
  try {
    path = joinPath(co_await findPreferenceDirectory(executable_, alive.get()), kFileName);
    throwIfCancelled(alive.get());
    removeStaleTemporaries(path);
    SettingsJson members = SettingsJson::object();
    if (const auto text = readSettingsFile(path)) {
      members = decodeSettingsFile(*text);
    }
    members_ = std::move(members);
    open_ = true;
  } catch (const Cancelled&) {
    // The store is gone: its waiters unwind, and nothing of it is touched.
    opening->error = std::current_exception();
  } catch (const std::exception& e) {
    const std::string where = path.empty() ? "" : " (" + path + ")";
    opening->error = std::make_exception_ptr(
        PreferencesUnavailable("could not open the preferences" + where + ": " + e.what()));
  }
  // Not remembered when it failed: the next open call starts a new opening.
  if (g_cancellable_is_cancelled(alive.get()) == FALSE) {
    opening_.reset();
  }
  opening->done = true;
  const auto waiters = std::move(opening->waiters);
  for (const auto& waiter : waiters) {
    waiter.resume();
  }
}

const SettingsJson& PreferenceStore::members() const {
  if (!open_) {
    throw std::logic_error("the preference store is read before it is open");
  }
  return members_;
}

std::optional<double> PreferenceStore::getDouble(const std::string& key) const {
  return readFloatingMember(members(), kPrefix + key);
}

std::optional<int64_t> PreferenceStore::getInt(const std::string& key) const {
  return readWholeMember(members(), kPrefix + key);
}

std::optional<std::string> PreferenceStore::getString(const std::string& key) const {
  return readTextMember(members(), kPrefix + key);
}

std::optional<bool> PreferenceStore::getBool(const std::string& key) const {
  return readTruthMember(members(), kPrefix + key);
}

Task<bool> PreferenceStore::setDouble(const std::string& key, double value) {
  return write(key, SettingsJson(value));
}

Task<bool> PreferenceStore::setInt(const std::string& key, int64_t value) {
  return write(key, SettingsJson(value));
}

Task<bool> PreferenceStore::setString(const std::string& key, const std::string& value) {
  return write(key, SettingsJson(value));
}

Task<bool> PreferenceStore::setBool(const std::string& key, bool value) {
  return write(key, SettingsJson(value));
}

Task<bool> PreferenceStore::write(const std::string& key, SettingsJson value) {
  if (!open_) {
    // Writing a map that was never read would drop the file's other members.
    throw std::logic_error("the preference store is written before it is open");
  }
  members_[kPrefix + key] = std::move(value);
  const auto alive = lifetime_.hold();
  try {
    const std::string dir = co_await findPreferenceDirectory(executable_, alive.get());
    throwIfCancelled(alive.get());
    // Encoded after the directory is found, so that writes overlapping at
    // that wait each carry every value set so far.
    replaceFile(joinPath(dir, kFileName), encodeSettingsFile(members_));
    co_return true;
  } catch (const Cancelled&) {
    throw;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Error saving preferences to disk: %s\n", e.what());
  }
  co_return false;
}

}  // namespace gloamer
