/*
 * Checks on real files in scratch folders how replaceFile swaps a file's content and which
 * leftovers removeStaleTemporaries deletes. Each test lays out files, links, modes or owners,
 * makes the call, then compares content, permissions and folder listings with what was there
 * before. The listings matter as much as the content, since a forgotten temporary shows up as an
 * extra name. Process-wide state is kept under control: the umask is pinned where modes are
 * compared, and user ids are switched in a forked child. The two ownership tests skip themselves
 * unless run as root.
 */
#include "app/files/replace_file.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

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
  // umask() sets the new mask and returns the previous one in a single call, so this initializer
  // both applies the mask and saves what the destructor puts back.
  explicit Umask(mode_t mask) : old_(::umask(mask)) {}
  ~Umask() { ::umask(old_); }
  // Not copyable, because a copy would put the old mask back at its own end, while the first
  // object's scope is still running.
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t old_;
};

// The file's existing permissions win over options.mode: with 0600 asked for and 0644 on disk,
// 0644 is expected. The requested mode counts where no file existed.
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
  // Fixes the mask so the expected modes don't depend on the environment. It also gives the 0666
  // case its force: a file merely created with 0666 would come out as 0666 & ~022 = 0644, so the
  // old mode has to be set explicitly.
  const Umask mask(022);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchDir dir;
    const std::string path = dir / "records.json";
    std::ifstream reader;
    if (c.existed) {
      writeWholeFile(path, "old");
      // Opened before the replacement and not read until after it, so the stream stays attached to
      // the old file rather than to whatever the path names later.
      reader.open(path);
      fs::permissions(path, *c.existed);
    }
    replaceFile(path, "new", c.options);
    EXPECT_EQ(readWholeFile(path), "new");
    EXPECT_EQ(fs::status(path).permissions(), c.perms);
    // The folder is new for each case, so one entry means that no temporary was left beside the
    // file.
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
  // The shape the clean-up looks for: a dot, the target's file name, another dot and six more
  // characters, in the target's own folder.
  const std::string temp = dir / ".settings.json.Ab12Cd";
  writeWholeFile(path, "old");
  writeWholeFile(temp, "new");
  const int owner = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(owner, 0);
  // An flock lock belongs to the open file description, not to the process. A separate open of the
  // same file conflicts with it even here, so one process can play both the running replacement
  // and the clean-up.
  ASSERT_EQ(::flock(owner, LOCK_EX), 0);
  removeStaleTemporaries(path);
  EXPECT_TRUE(fs::exists(temp));
  ::close(owner);
  // Closing the one descriptor that held the lock released it, so the same file now counts as
  // abandoned.
  removeStaleTemporaries(path);
  EXPECT_FALSE(fs::exists(temp));
  EXPECT_EQ(readWholeFile(path), "old");
}

// The names in a folder, so that a temporary left in any folder shows.
std::set<std::string> namesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

TEST(ReplaceFile, ALinkStaysALinkAndTheFileItEndsAtTakesTheNewContent) {
  struct Case {
    const char* name;
    // Each link, from home/settings.json on, and what it holds.
    std::vector<std::pair<std::string, std::string>> links;
    std::string file;  // where the links end
    bool existed;
    fs::perms perms;
  };
  // Shared by all the cases, because their absolute link targets are built from its path; the loop
  // therefore empties the folders itself before each case.
  const ScratchDir root;
  const Case cases[] = {
      {"a link to a file in another folder",
       {{"home/settings.json", root / "dotfiles/real.json"}},
       "dotfiles/real.json",
       true,
       fs::perms(0640)},
      // The second link's target is read from its own folder, two levels
      // down: read from the first link's folder it names another file.
      {"a chain of two links, the second relative",
       {{"home/settings.json", root / "links/a/b.json"},
        {"links/a/b.json", "../../dotfiles/real.json"}},
       "dotfiles/real.json",
       true,
       fs::perms(0600)},
      {"a relative link",
       {{"home/settings.json", "../dotfiles/real.json"}},
       "dotfiles/real.json",
       true,
       fs::perms(0640)},
      {"a link to nothing yet",
       {{"home/settings.json", "../dotfiles/new.json"}},
       "dotfiles/new.json",
       false,
       fs::perms(0644)},
  };
  const Umask mask(022);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* dir : {"home", "links", "dotfiles"}) {
      fs::remove_all(root.path() / dir);
      fs::create_directories(root.path() / dir);
    }
    // Made for the cases without a chain too, since namesIn below lists links/a every time and a
    // directory_iterator throws on a missing folder.
    fs::create_directories(root.path() / "links/a");
    for (const auto& [link, target] : c.links) {
      // The target is stored as plain text and needn't exist, so links can be made before their
      // file, or without one.
      fs::create_symlink(target, root.path() / link);
    }
    if (c.existed) {
      writeWholeFile(root / c.file, "old");
      fs::permissions(root / c.file, c.perms);
    }
    std::map<std::string, std::set<std::string>> before;
    for (const char* dir : {"home", "links/a", "dotfiles"}) {
      before[dir] = namesIn(root.path() / dir);
    }

    replaceFile(root / "home/settings.json", "new");
    EXPECT_EQ(readWholeFile(root / c.file), "new");
    EXPECT_EQ(fs::status(root / c.file).permissions(), c.perms);
    for (const auto& [link, target] : c.links) {
      ASSERT_TRUE(fs::is_symlink(root.path() / link)) << link;
      // Compares the stored text, so a relative link rewritten as an absolute one would fail even
      // though it reached the same file.
      EXPECT_EQ(fs::read_symlink(root.path() / link), target);
    }
    // The file's own name is the one addition allowed. For a file that existed, the insert into
    // the set changes nothing; for new.json it adds the expected newcomer.
    before["dotfiles"].insert(fs::path(c.file).filename().string());
    for (const auto& [dir, names] : before) {
      EXPECT_EQ(namesIn(root.path() / dir), names) << dir;
    }
  }
}

// A loop ends nowhere; a link to a FIFO, a device or a folder ends at no
// file: writing through it replaced that node where it stood.
TEST(ReplaceFile, ALinkThatEndsAtNoFileFailsAndChangesNothing) {
  const ScratchDir dir;
  const std::string self = dir / "self.json";
  const std::string first = dir / "first.json";
  fs::create_symlink(self, self);
  fs::create_symlink("second.json", first);
  fs::create_symlink(first, dir / "second.json");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_symlink("fifo", dir / "to-fifo.json");
  fs::create_directory(dir / "folder");
  fs::create_symlink(dir / "folder", dir / "to-folder.json");
  std::map<std::string, fs::file_type> before;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    // symlink_status looks at the entry itself. Following it would fail on the loops, and would
    // hide a link that had been turned into a regular file.
    before[entry.path().filename()] = entry.symlink_status().type();
  }
  const std::string loop = g_strerror(ELOOP);
  // The message starts with the path the caller gave. Where the links do end somewhere, it also
  // names that place in full, even if the link holds just "fifo".
  const std::pair<std::string, std::string> cases[] = {
      {self, "could not replace " + self + ": " + loop},
      {first, "could not replace " + first + ": " + loop},
      {dir / "to-fifo.json", "could not replace " + (dir / "to-fifo.json") + ": " + (dir / "fifo") +
                                 " is not a regular file"},
      {dir / "to-folder.json", "could not replace " + (dir / "to-folder.json") + ": " +
                                   (dir / "folder") + " is not a regular file"},
  };
  for (const auto& [path, error] : cases) {
    SCOPED_TRACE(path);
    try {
      replaceFile(path, "new");
      ADD_FAILURE() << "replaced";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), error);
    }
    // The clean-up meets the same dead ends and has to return without throwing or removing
    // anything; the listing after the loop covers both calls.
    removeStaleTemporaries(path);
  }
  std::map<std::string, fs::file_type> after;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    after[entry.path().filename()] = entry.symlink_status().type();
  }
  EXPECT_EQ(after, before);
  // The listing above doesn't descend, so a temporary written inside the linked folder would show
  // up here alone.
  EXPECT_TRUE(fs::is_empty(dir / "folder"));
  // The type comparison can't tell where a link points, so the targets are checked separately.
  EXPECT_EQ(fs::read_symlink(self), self);
  EXPECT_EQ(fs::read_symlink(first), "second.json");
}

TEST(ReplaceFile, TheCleanUpLooksBesideTheLinkAndBesideItsFile) {
  const ScratchDir root;
  const std::string path = root / "home/settings.json";
  writeWholeFile(root / "dotfiles/real.json", "old");
  fs::create_directories(root / "home");
  fs::create_symlink("../dotfiles/real.json", path);
  for (const char* stale : {"home/.settings.json.Ab12Cd", "dotfiles/.real.json.Ef34Gh"}) {
    writeWholeFile(root / stale, "cut");
  }
  // Each folder is searched for the name its own file has there. This one carries the link's name
  // but lies beside real.json, so it must survive.
  writeWholeFile(root / "dotfiles/.settings.json.Ij56Kl", "not the file's");
  removeStaleTemporaries(path);
  EXPECT_EQ(namesIn(root / "home"), std::set<std::string>{"settings.json"});
  EXPECT_EQ(namesIn(root / "dotfiles"),
            (std::set<std::string>{"real.json", ".settings.json.Ij56Kl"}));
}

constexpr uid_t kOtherUser = 65534;
constexpr gid_t kOtherGroup = 65534;

TEST(ReplaceFile, TheNewContentKeepsTheOldOwnerAndGroup) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "giving a file to another user needs root";
  }
  const ScratchDir root;
  const std::string file = root / "dotfiles/real.json";
  const std::string link = root / "settings.json";
  writeWholeFile(file, "old");
  fs::create_symlink(file, link);
  ASSERT_EQ(::chown(file.c_str(), kOtherUser, kOtherGroup), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  for (const std::string& path : {file, link}) {
    SCOPED_TRACE(path);
    // The content includes the path, so the second pass, through the link, can't succeed on what
    // the first one wrote.
    replaceFile(path, "new " + path);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kOtherUser);
    EXPECT_EQ(info.st_gid, kOtherGroup);
    // Drops the file type bits from st_mode and keeps the permission bits along with setuid,
    // setgid and sticky.
    EXPECT_EQ(info.st_mode & 07777, 0640U);
    EXPECT_EQ(readWholeFile(file), "new " + path);
  }
}

// A user who may not give the file's group away still saves it, under a
// group of their own.
TEST(ReplaceFile, AnOwnerThatCannotBeKeptDoesNotStopTheReplacement) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "running as another user needs root";
  }
  const ScratchDir root;
  const std::string file = root / "settings.json";
  writeWholeFile(file, "old");
  // Making a temporary and renaming it need write access to the folder, not to the file, so the
  // other user is given the folder as well.
  ASSERT_EQ(::chown(root.path().c_str(), kOtherUser, kOtherGroup), 0);
  // Group 0 is one the child won't belong to, and an unprivileged owner can hand a file only to a
  // group they are in. Keeping the group must therefore fail.
  ASSERT_EQ(::chown(file.c_str(), kOtherUser, 0), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  // Empties the stdio buffers so that the child doesn't inherit a second copy of pending output.
  std::fflush(nullptr);
  // Setting the real, effective and saved ids gives root up for good, so it happens in a child and
  // the parent keeps the rights the other tests need.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The exit code tells the parent what happened: 2 if the ids couldn't be switched, 1 if
    // replaceFile threw, 0 if it returned. Leaving through _exit skips the destructors, so the
    // child doesn't clean up the parent's scratch folder.
    int code = 2;
    // The user id goes last, because without root the other two calls would be refused.
    // Supplementary groups are cleared first, since a leftover membership of group 0 would let the
    // group be kept after all.
    if (::setgroups(0, nullptr) == 0 && ::setresgid(kOtherGroup, kOtherGroup, kOtherGroup) == 0 &&
        ::setresuid(kOtherUser, kOtherUser, kOtherUser) == 0) {
      try {
        replaceFile(file, "new");
        code = 0;
      } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        code = 1;
      }
    }
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, kOtherUser);
  // The group fell back to the child's own, while the mode below is still the old file's 0640.
  EXPECT_EQ(info.st_gid, kOtherGroup);
  EXPECT_EQ(info.st_mode & 07777, 0640U);
  EXPECT_EQ(readWholeFile(file), "new");
  EXPECT_EQ(namesIn(root.path()), std::set<std::string>{"settings.json"});
}

}  // namespace
}  // namespace gloamer
