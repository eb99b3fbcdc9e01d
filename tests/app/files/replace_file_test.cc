#include "app/files/replace_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/scratch.h"

namespace gloamer {
namespace {

namespace fs = std::filesystem;
using testing::readWholeFile;
using testing::ScratchDir;
using testing::writeWholeFile;

// Sets the process's umask until the scope ends.
class Umask {
 public:
  explicit Umask(mode_t mask) : old_(::umask(mask)) {}
  ~Umask() { ::umask(old_); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t old_;
};

TEST(ReplaceFile, TheNewContentIsANewFileWithTheModeAskedFor) {
  struct Case {
    const char* name;
    ReplaceOptions options;
    bool existed;
    fs::perms perms;
  };
  const Case cases[] = {
      {"defaults, a new file", {}, false, fs::perms(0644)},
      {"defaults, over a file", {}, true, fs::perms(0644)},
      {"private and flushed, a new file", {0600, true}, false, fs::perms(0600)},
      {"private and flushed, over a file", {0600, true}, true, fs::perms(0600)},
  };
  const Umask mask(022);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchDir dir;
    const std::string path = dir / "records.json";
    std::ifstream reader;
    if (c.existed) {
      writeWholeFile(path, "old");
      fs::permissions(path, fs::perms(0666));
      reader.open(path);
    }
    replaceFile(path, "new", c.options);
    EXPECT_EQ(readWholeFile(path), "new");
    EXPECT_EQ(fs::status(path).permissions(), c.perms);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    if (c.existed) {
      // Renamed over, not written in place: a reader of the old file reads it whole.
      const std::string seen{std::istreambuf_iterator<char>(reader), {}};
      EXPECT_EQ(seen, "old");
    }
  }
}

}  // namespace
}  // namespace gloamer
