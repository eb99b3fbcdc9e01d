#pragma once

// The process-wide key-value store behind the five settings, backed by a
// JSON file in the user's data directory.

#include <string>

namespace gloamer {

// The data home: XDG_DATA_HOME when set and not empty, else $HOME/.local/share.
// Throws std::runtime_error when neither gives one.
std::string resolveDataHome();

class PreferenceStore {
 public:
  PreferenceStore();
  ~PreferenceStore();
  PreferenceStore(const PreferenceStore&) = delete;
  PreferenceStore& operator=(const PreferenceStore&) = delete;
};

}  // namespace gloamer
