#include "app/settings/preference_store.h"

#include <gio/gio.h>

#include <cerrno>
#include <coroutine>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

#include "app/async/gio_awaiter.h"
#include "app/async/gio_calls.h"
#include "app/files/read_file.h"
#include "app/files/replace_file.h"
#include "app/glib/gobject_ptr.h"
#include "embedding/embedding.h"

namespace gloamer {

std::string resolveDataHome() {
  // A relative path is invalid there and is ignored, as the XDG base
  // directory rules say: the settings must not follow the current directory.
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && g_path_is_absolute(xdg)) {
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
  std::string name = CharPtr(g_path_get_basename(path)).get();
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
  return CharPtr(g_build_filename(dir.c_str(), name.c_str(), nullptr)).get();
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
    try {
      co_await makeDirectory(it->get(), cancellable);
    } catch (const GioError& e) {
      if (!e.matches(G_IO_ERROR, G_IO_ERROR_EXISTS) ||
          g_file_query_file_type(it->get(), G_FILE_QUERY_INFO_NONE, nullptr) !=
              G_FILE_TYPE_DIRECTORY) {
        throw;
      }
    }
  }
}

// The executable's file name without its extension, from its path with
// symbolic links resolved; empty when that is unknown.
std::string executableName() {
  const char* program = embedding_program_path();
  return program != nullptr ? stripExtension(program) : std::string();
}

// Where the preference directory is, by the rule: below the data home, named
// after the application; an existing directory named after the executable
// serves instead of a missing one. exists tells whether it is there yet.
struct PreferenceDirectory {
  std::string path;
  bool exists;
};

PreferenceDirectory choosePreferenceDirectory(const std::string& home,
                                              const std::optional<std::string>& appId) {
  const std::string exe = executableName();
  const std::string name = appId.value_or(exe);
  if (name.empty()) {
    throw std::runtime_error("neither the application identifier nor the program's name is known");
  }
  const std::string preferred = joinPath(home, name);
  if (g_file_test(preferred.c_str(), G_FILE_TEST_EXISTS) != FALSE) {
    return {preferred, true};
  }
  if (!exe.empty()) {
    const std::string older = joinPath(home, exe);
    if (isDirectory(older)) {
      return {older, true};
    }
  }
  return {preferred, false};
}

// The preference directory as the rule gives it now, created when missing
// without holding the UI thread.
Task<std::string> findPreferenceDirectory(GCancellable* cancellable) {
  const PreferenceDirectory dir = choosePreferenceDirectory(resolveDataHome(), applicationId());
  if (!dir.exists) {
    co_await makeDirectories(dir.path, cancellable);
  }
  co_return dir.path;
}

std::string openingFailure(const std::string& path, const std::exception& e) {
  const std::string where = path.empty() ? "" : " (" + path + ")";
  return "could not open the preferences" + where + ": " + e.what();
}

// The members of the file at path; nullopt when there is none. Throws
// PreferencesUnreadable when it is there but cannot be read or decoded.
std::optional<SettingsMembers> readSettingsFile(const std::string& path) {
  try {
    if (const auto text = readBoundedFile(path, PreferenceStore::kMaxFileSize)) {
      return decodeSettingsFile(*text);
    }
    return std::nullopt;
  } catch (const std::exception& e) {
    throw PreferencesUnreadable(openingFailure(path, e));
  }
}

// The opening's file work, all of it on a worker thread: finding (or making)
// the directory, removing what cut writes left, reading and decoding the
// file. It reads no process state but its arguments.
std::optional<SettingsMembers> readPreferences(const std::string& home,
                                               const std::optional<std::string>& appId) {
  std::string path;
  try {
    const PreferenceDirectory dir = choosePreferenceDirectory(home, appId);
    if (!dir.exists && g_mkdir_with_parents(dir.path.c_str(), 0777) != 0) {
      throw std::runtime_error(systemFailure("could not create", dir.path, errno));
    }
    path = joinPath(dir.path, PreferenceStore::kFileName);
    removeStaleTemporaries(path);
  } catch (const std::exception& e) {
    throw PreferencesUnavailable(openingFailure(path, e));
  }
  return readSettingsFile(path);
}

}  // namespace

PreferenceStore::PreferenceStore() = default;
PreferenceStore::~PreferenceStore() = default;

Task<> PreferenceStore::open() {
  co_await ownedBy(lifetime_);
  if (open_) {
    co_return;
  }
  if (!opening_) {
    opening_ = SharedTask(runOpening());
  }
  // Held: the opening may end, and be forgotten, before this call resumes.
  const SharedTask opening = opening_;
  try {
    co_await opening;
  } catch (const PreferencesUnavailable&) {
    // Not remembered when it failed: the next call starts a new opening.
    if (opening_ == opening) {
      opening_ = {};
    }
    throw;
  }
}

Task<> PreferenceStore::runOpening() {
  co_await ownedBy(lifetime_);
  // The process's state is read here, on the UI thread, and handed over.
  std::string home;
  try {
    home = resolveDataHome();
  } catch (const std::exception& e) {
    throw PreferencesUnavailable(std::string("could not open the preferences: ") + e.what());
  }
  const std::optional<std::string> appId = applicationId();
  std::optional<SettingsMembers> read;
  std::function<void()> work = [&] { read = readPreferences(home, appId); };
  co_await runInWorker(std::move(work), lifetime_.cancellable());
  hasReadFile_ = fileTaken_ = read.has_value();
  members_ = read ? std::move(*read) : SettingsMembers();
  open_ = true;
  opening_ = {};
}

const SettingsMembers& PreferenceStore::members() const {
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

void PreferenceStore::putDouble(const std::string& key, double value) {
  put(key, SettingsJson(value));
}

void PreferenceStore::putInt(const std::string& key, int64_t value) {
  put(key, SettingsJson(value));
}

void PreferenceStore::putString(const std::string& key, const std::string& value) {
  put(key, SettingsJson(value));
}

void PreferenceStore::putBool(const std::string& key, bool value) { put(key, SettingsJson(value)); }

void PreferenceStore::put(const std::string& key, SettingsJson value) {
  if (!open_) {
    // Writing a map that was never read would drop the file's other members.
    throw std::logic_error("the preference store is written before it is open");
  }
  members_.set(kPrefix + key, std::move(value));
}

Task<bool> PreferenceStore::setDouble(const std::string& key, double value) {
  putDouble(key, value);
  return write();
}

Task<bool> PreferenceStore::setInt(const std::string& key, int64_t value) {
  putInt(key, value);
  return write();
}

Task<bool> PreferenceStore::setString(const std::string& key, const std::string& value) {
  putString(key, value);
  return write();
}

Task<bool> PreferenceStore::setBool(const std::string& key, bool value) {
  putBool(key, value);
  return write();
}

bool PreferenceStore::readAppearedFile() {
  if (!open_ || fileTaken_) {
    return false;
  }
  std::string path;
  try {
    path = joinPath(choosePreferenceDirectory(resolveDataHome(), applicationId()).path, kFileName);
  } catch (const std::exception&) {
    // No place for a file to be: the write that comes says why.
    return false;
  }
  return readAppearedFileAt(path);
}

bool PreferenceStore::readAppearedFileAt(const std::string& path) {
  std::optional<SettingsMembers> read = readSettingsFile(path);
  if (!read) {
    return false;
  }
  // Nothing of the file was in memory: every member there was put in this run.
  for (const SettingsMembers::Member& member : members_) {
    read->set(member.name, member.value);
  }
  members_ = std::move(*read);
  hasReadFile_ = fileTaken_ = true;
  return true;
}

Task<bool> PreferenceStore::write() {
  if (!open_) {
    throw std::logic_error("the preference store is written before it is open");
  }
  co_await ownedBy(lifetime_);
  try {
    const std::string dir = co_await findPreferenceDirectory(lifetime_.cancellable());
    const std::string path = joinPath(dir, kFileName);
    if (!fileTaken_) {
      // Replaced unread, a file that appeared since the opening would lose
      // every member it holds.
      readAppearedFileAt(path);
    }
    // Encoded after the directory is found, so that writes overlapping at
    // that wait each carry every value put so far.
    replaceFile(path, encodeSettingsFile(members_));
    fileTaken_ = true;
    co_return true;
  } catch (const std::exception& e) {
    lastWriteFailure_ = e.what();
    std::fprintf(stderr, "Error saving preferences to disk: %s\n", e.what());
  }
  co_return false;
}

}  // namespace gloamer
