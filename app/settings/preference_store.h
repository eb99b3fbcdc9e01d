#pragma once

// The process-wide key-value store behind the five settings, backed by one
// JSON file in the user's data directory: settings.json in the directory
// named after the default GApplication's identifier (the executable's name
// when there is none). The file is read at the opening, and once more before
// a write when there was none then; from then on the in-memory map is
// authoritative, and each write replaces the whole file from it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/async/gio_awaiter.h"
#include "app/async/task.h"
#include "app/settings/settings_file.h"

namespace gloamer {

// The data home: XDG_DATA_HOME when it is an absolute path, else
// $HOME/.local/share.
// Throws std::runtime_error when neither gives one.
std::string resolveDataHome();

// The opening failed; what() tells why.
class PreferencesUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The opening failed on the file itself: it is there but could not be read
// or decoded, and is left as it is. A caller may tell the user that their
// file needs mending, where other failures are the system's.
class PreferencesUnreadable : public PreferencesUnavailable {
 public:
  using PreferencesUnavailable::PreferencesUnavailable;
};

class PreferenceStore {
 public:
  static constexpr const char* kPrefix = "gloamer.";
  static constexpr const char* kFileName = "settings.json";
  // A larger file fails the opening: a real one holds a few hundred bytes.
  static constexpr size_t kMaxFileSize = size_t{16} << 20;

  PreferenceStore();
  ~PreferenceStore();
  PreferenceStore(const PreferenceStore&) = delete;
  PreferenceStore& operator=(const PreferenceStore&) = delete;

  // Opens the store once; the opening's file work (the directory, the file)
  // runs on a worker thread. Calls made while the opening runs wait for that
  // same opening; a failed opening is not remembered, so the next call tries
  // again. Throws PreferencesUnavailable (PreferencesUnreadable for the
  // file's own failures), or Cancelled when the store is destroyed while the
  // opening waits.
  Task<> open();
  bool isOpen() const { return open_; }

  // Typed reads (only once open): nullopt when absent; PreferenceKindError
  // when the member holds a value of another kind, null or a number the
  // file held beyond the range of a double among them.
  std::optional<double> getDouble(const std::string& key) const;
  std::optional<int64_t> getInt(const std::string& key) const;
  std::optional<std::string> getString(const std::string& key) const;
  std::optional<bool> getBool(const std::string& key) const;

  // Typed puts (only once open): the value goes into memory, in its key's
  // place, and reaches the file with the next write.
  void putDouble(const std::string& key, double value);
  void putInt(const std::string& key, int64_t value);
  void putString(const std::string& key, const std::string& value);
  void putBool(const std::string& key, bool value);
  // Replaces the file with everything in memory at the moment it writes, so
  // that overlapping writes each carry every value put so far; first reads a
  // file that has appeared (readAppearedFile). Completes with false, after
  // one console line, when the file could not be written, or when a file
  // has appeared that cannot be read, which stays as it is; what was put
  // stays in memory, so the next write that succeeds carries it. Throws
  // Cancelled when the store is destroyed while the write waits.
  Task<bool> write();
  // A put and a write.
  Task<bool> setDouble(const std::string& key, double value);
  Task<bool> setInt(const std::string& key, int64_t value);
  Task<bool> setString(const std::string& key, const std::string& value);
  Task<bool> setBool(const std::string& key, bool value);
  // Why the last write that completed with false failed: the text its
  // console line gave after "Error saving preferences to disk: ".
  const std::string& lastWriteFailure() const { return lastWriteFailure_; }

  // For an open store that found no file at the opening and has written
  // none since: reads the file when one is there now (a folder mounted after
  // the start may bring one, or a person may have put it back), and takes
  // its members as the opening would, but for those put in this run, which
  // keep their values. Gives whether it read one. Throws
  // PreferencesUnreadable when the file that is there cannot be read; the
  // store then stays as it was.
  bool readAppearedFile();
  // Whether the members in memory are those of a file that the opening or
  // readAppearedFile read.
  bool hasReadFile() const { return hasReadFile_; }

 private:
  Task<> runOpening();
  void put(const std::string& key, SettingsJson value);
  bool readAppearedFileAt(const std::string& path);
  const SettingsMembers& members() const;

  SettingsMembers members_;
  bool open_ = false;
  bool hasReadFile_ = false;
  // The file holds what the members came from, or they are in it: there is
  // nothing more to read before a write.
  bool fileTaken_ = false;
  std::string lastWriteFailure_;
  SharedTask opening_;
  // Openings and writes still waiting on GIO when the store goes unwind as
  // cancelled.
  Lifetime lifetime_;
};

}  // namespace gloamer
