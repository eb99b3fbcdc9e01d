/*
 * Performs a GET by starting a helper program: its arguments carry the request, its standard
 * output the outcome. httpGet builds the command line, suspends while the output is collected,
 * then has wire::outcome turn the bytes into the reply. A guard kept across that suspension kills
 * the child if the coroutine is left early.
 */
#include "app/lookup/https_get.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/async/gio_awaiter.h"
#include "app/async/gio_calls.h"
#include "app/glib/gobject_ptr.h"
#include "app/lookup/exchange_wire.h"
#include "embedding/embedding.h"

namespace gloamer {

namespace {

// The lookup process, in the bundle's lib/ beside the embedding's library,
// which every program that runs the app loads from there.
std::string defaultFetcher() {
  Dl_info info{};
  // Any symbol of the embedding's library would do: dladdr maps its address to the library's path,
  // so /x/lib/libe.so leads to /x/lib/gloamer-fetch.
  if (dladdr(reinterpret_cast<void*>(&embedding_program_path), &info) == 0 ||
      info.dli_fname == nullptr) {
    throw std::runtime_error("cannot find the lookup's process");
  }
  const CharPtr dir(g_path_get_dirname(info.dli_fname));
  return CharPtr(g_build_filename(dir.get(), "gloamer-fetch", nullptr)).get();
}

// The file a trust store was read from: the lookup's process reads it again.
std::string anchorsOf(GTlsDatabase* tlsDatabase) {
  if (!G_IS_TLS_FILE_DATABASE(tlsDatabase)) {
    throw std::runtime_error("only a trust store read from a file can go to the lookup's process");
  }
  gchar* anchors = nullptr;
  g_object_get(tlsDatabase, "anchors", &anchors, nullptr);
  // g_object_get returned a copy; this frees it on every exit, after the returned std::string is
  // built.
  const CharPtr owned(anchors);
  if (anchors == nullptr) {
    throw std::runtime_error("the trust store names no file");
  }
  return anchors;
}

// Ends the lookup's process when the lookup is given up before it is done.
class EndsUnlessDone {
 public:
  explicit EndsUnlessDone(GSubprocess* subprocess) : subprocess_(subprocess) {}
  ~EndsUnlessDone() {
    if (!done_) {
      g_subprocess_force_exit(subprocess_);
    }
  }
  EndsUnlessDone(const EndsUnlessDone&) = delete;
  EndsUnlessDone& operator=(const EndsUnlessDone&) = delete;
  void done() { done_ = true; }

 private:
  // Borrowed: the owner must be declared before this guard, so that it is destroyed after it.
  GSubprocess* subprocess_;
  bool done_ = false;
};

}  // namespace

Task<HttpReply> httpGet(std::string url, GTlsDatabase* tlsDatabase, GCancellable* cancellable,
                        HttpLimits limits, std::string fetcher) {
  const auto heldCancellable = GObjectPtr<GCancellable>::ref(cancellable);
  std::vector<std::string> args = {fetcher.empty() ? defaultFetcher() : std::move(fetcher)};
  if (tlsDatabase != nullptr) {
    args.emplace_back("--anchors");
    args.push_back(anchorsOf(tlsDatabase));
  }
  // Positional, after the optional anchors pair: by default "30 60 URL".
  args.push_back(std::to_string(limits.idleSeconds));
  args.push_back(std::to_string(limits.totalSeconds));
  args.push_back(std::move(url));
  std::vector<const char*> argv;
  // argv points into the strings of args, which must stay unchanged until the spawn; the extra
  // slot is the terminating null.
  argv.reserve(args.size() + 1);
  for (const std::string& a : args) {
    argv.push_back(a.c_str());
  }
  argv.push_back(nullptr);

  GError* error = nullptr;
  const GObjectPtr<GSubprocess> process(
      g_subprocess_newv(argv.data(), G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error));
  throwIfError(error);
  EndsUnlessDone ends(process.get());
  const BytesPtr out = co_await communicate(process.get(), heldCancellable.get());
  // Skipped when the await throws, so the destructor then ends the process.
  ends.done();
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(out.get(), &size));
  co_return wire::outcome(std::string_view(data != nullptr ? data : "", size));
}

}  // namespace gloamer
