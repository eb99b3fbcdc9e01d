#pragma once

// Replacing a file's whole content so that no reader and no crash ever sees
// a part of it: the new content goes into a file of its own beside the old
// one, which is then renamed over it. Not g_file_set_contents_full(): a
// process killed between its creating and renaming the named temporary leaves
// that file behind, where ours has no name (O_TMPFILE) until it is linked and
// the clean-up removes what a killed named one left.

#include <sys/types.h>

#include <string>
#include <string_view>

namespace gloamer {

struct ReplaceOptions {
  // The new file's permissions, before the umask, when no file is at path;
  // one that is there passes its own permissions on.
  mode_t mode = 0666;
  // Flush the new content to disk before the rename when an older, non-empty
  // content is there to lose: some file systems may otherwise commit the
  // rename before the data, and a power cut would leave an empty file.
  bool flushOverContent = false;
};

// Symbolic links at path are followed, so that a link (as a dotfiles manager
// keeps one) stays a link: the file they end at is replaced in its own
// folder, also when it does not exist yet; where they end at anything but a
// file, nothing is replaced. The new content keeps the owner
// and group of the file it replaces where the process may give them (root
// saving another user's file); otherwise it is the process's own.
// Throws std::runtime_error worded by systemFailure(), naming the file
// replaced (path, or where its links end); the old content is then untouched
// and nothing is left beside it.
void replaceFile(const std::string& path, std::string_view text, ReplaceOptions options = {});

// Removes what a replacement that was cut short (a killed process) left
// beside path and beside the file its links end at. With unnamed files that
// is at most the moment between linking and renaming; where the file system
// has none, the whole write. A temporary that a running replacement still
// owns, in this process or another, stays: each holds a lock on its own until
// it has taken its file's place.
void removeStaleTemporaries(const std::string& path);

// what + " " + path + ": " + the system's words for error.
std::string systemFailure(const std::string& what, const std::string& path, int error);

}  // namespace gloamer
