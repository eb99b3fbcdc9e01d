#pragma once

// Scratch files for tests: a temporary directory removed with everything in
// it, an environment variable set for one scope, whole-file reads and writes.

#include <glib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

namespace gloamer::testing {

// A fresh directory, removed with everything in it on destruction.
class ScratchDir {
 public:
  ScratchDir() {
    GError* error = nullptr;
    gchar* made = g_dir_make_tmp("gloamer-test-XXXXXX", &error);
    if (made == nullptr) {
      const std::string message = std::string("cannot make a scratch directory: ") + error->message;
      g_error_free(error);
      throw std::runtime_error(message);
    }
    path_ = made;
    g_free(made);
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Sets (or, given nullopt, unsets) one environment variable until the scope ends.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = g_getenv(name)) {
      old_ = old;
    }
    set(value);
  }
  ~ScopedEnv() { set(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  void set(const std::optional<std::string>& value) {
    if (value) {
      g_setenv(name_.c_str(), value->c_str(), TRUE);
    } else {
      g_unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// The running program's file name without its extension: what names its
// preference directory when no application is registered.
inline std::string programName() {
  return std::filesystem::read_symlink("/proc/self/exe").stem().string();
}

// The whole content of a file; nullopt when it cannot be read.
inline std::optional<std::string> readWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Writes content to path, creating missing parent directories.
inline void writeWholeFile(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out.flush()) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

}  // namespace gloamer::testing
