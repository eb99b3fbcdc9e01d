#include "app/files/replace_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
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

TEST(ReplaceFile, TheNewContentIsANewFileWithTheOldOnesPermissions) {
  struct Case {
    const char* name;
    ReplaceOptions options;
    std::optional<fs::perms> existed;  // the old file's permissions; nullopt: none
    fs::perms perms;
  };
  const Case cases[] = {
      {"defaults, a new file", {}, std::nullopt, fs::perms(0644)},
      {"private and flushed, a new file", {0600, true}, std::nullopt, fs::perms(0600)},
      {"defaults, over a file open to all", {}, fs::perms(0666), fs::perms(0666)},
      {"private and flushed, over a file made readable",
       {0600, true},
       fs::perms(0644),
       fs::perms(0644)},
      {"defaults, over a read-only file", {}, fs::perms(0400), fs::perms(0400)},
      {"defaults, over a private file", {}, fs::perms(0600), fs::perms(0600)},
  };
  const Umask mask(022);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchDir dir;
    const std::string path = dir / "records.json";
    std::ifstream reader;
    if (c.existed) {
      writeWholeFile(path, "old");
      reader.open(path);
      fs::permissions(path, *c.existed);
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

// A running replacement holds a lock on its new content until it is renamed
// into place; another process's clean-up must leave such a file alone.
TEST(ReplaceFile, TheCleanUpLeavesALockedTemporaryAndRemovesOneNoLongerLocked) {
  const ScratchDir dir;
  const std::string path = dir / "settings.json";
  const std::string temp = dir / ".settings.json.Ab12Cd";
  writeWholeFile(path, "old");
  writeWholeFile(temp, "new");
  const int owner = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(owner, 0);
  ASSERT_EQ(::flock(owner, LOCK_EX), 0);
  removeStaleTemporaries(path);
  EXPECT_TRUE(fs::exists(temp));
  ::close(owner);
  removeStaleTemporaries(path);
  EXPECT_FALSE(fs::exists(temp));
  EXPECT_EQ(readWholeFile(path), "old");
}

}  // namespace
}  // namespace gloamer
