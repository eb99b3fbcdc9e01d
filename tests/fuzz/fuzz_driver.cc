// Runs a fuzz target without libFuzzer, as a deterministic test: every seed
// input, then pseudo-random inputs and mutations of the seeds from a fixed
// generator. Each input sits in a heap block of exactly its size, so a
// sanitizer build catches a read past its end.
//
//   NAME [--runs=N] [SEED_DIR_OR_FILE...]
//
// N (default 20000) is the number of random inputs and, again, of mutations.

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

// Feeds byte strings to the fuzz target's entry point one after another in a single process. Seeds
// are read from the given places and run first, then a generator that borrows them makes random
// inputs and, if there are seeds, altered copies. The input being run is published in two globals,
// which the signal handlers and the sanitizer's death callback read to print the bytes that
// brought the process down. Handlers are installed before any input runs, and reaching the summary
// line means that none was fatal.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Weak, as is the sanitizer hook below: the address is null when nothing linked in defines the
// function, so main tests it before calling.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace {

using Input = std::vector<uint8_t>;

// What runs now, for the report when it brings the process down.
const Input* current = nullptr;
const char* currentOrigin = "";

// Async-signal-safe: only write(2) on a stack buffer.
void reportCurrentInput() {
  if (current == nullptr) {
    return;
  }
  // snprintf returns the length it wanted to write, and that many bytes are then written out, so
  // this buffer must stay larger than the prefix with the longest origin.
  char line[160];
  int length = std::snprintf(line, sizeof line, "\nfuzz_driver: failing input (%s, %zu bytes): \"",
                             currentOrigin, current->size());
  (void)!write(STDERR_FILENO, line, static_cast<size_t>(length));
  static const char kHex[] = "0123456789abcdef";
  for (uint8_t byte : *current) {
    // Four characters without a terminator: byte 0x0a has nibbles 0 and 10 and becomes \x0a.
    char escaped[4] = {'\\', 'x', kHex[byte >> 4], kHex[byte & 15]};
    const bool plain = byte >= 0x20 && byte < 0x7f && byte != '\\' && byte != '"';
    (void)!write(STDERR_FILENO, plain ? reinterpret_cast<const char*>(&byte) : escaped,
                 plain ? 1 : 4);
  }
  (void)!write(STDERR_FILENO, "\"\n", 2);
  // A sanitizer's death callback may be followed by SIGABRT; clearing this keeps the second call
  // from printing the input again.
  current = nullptr;
}

void onFatalSignal(int signal) {
  reportCurrentInput();
  // With the default action back, the raised signal ends the process, so its parent sees the real
  // cause instead of a normal exit.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void run(const Input& input, const char* origin) {
  current = &input;
  currentOrigin = origin;
  auto block = std::make_unique<uint8_t[]>(input.size());
  std::copy(input.begin(), input.end(), block.get());
  LLVMFuzzerTestOneInput(block.get(), input.size());
  // The input is often a temporary that dies after this call, so a later crash must not find a
  // pointer to it.
  current = nullptr;
}

void addSeed(const std::filesystem::path& path, std::vector<Input>& seeds) {
  std::ifstream file(path, std::ios::binary);
  seeds.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::vector<Input> loadSeeds(const std::vector<std::string>& places) {
  std::vector<Input> seeds;
  for (const std::string& place : places) {
    std::error_code error;
    if (std::filesystem::is_regular_file(place, error)) {
      addSeed(place, seeds);
      continue;
    }
    // Only regular files directly inside the directory are taken; subdirectories are not entered.
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(place, error)) {
      if (entry.is_regular_file()) {
        files.push_back(entry.path());
      }
    }
    std::sort(files.begin(), files.end());  // a fixed order whatever the file system's
    for (const auto& file : files) {
      addSeed(file, seeds);
    }
  }
  return seeds;
}

class Generator {
 public:
  // Keeps a reference, so the seed vector must outlive the generator and stay unchanged.
  explicit Generator(const std::vector<Input>& seeds) : seeds_(seeds) {
    // Bytes the seeds use are drawn half of the time, so random inputs speak
    // the target's language without the driver knowing it.
    for (const Input& seed : seeds) {
      alphabet_.insert(alphabet_.end(), seed.begin(), seed.end());
    }
    // Sorting lets unique drop all repeats, so each distinct byte is equally likely: seeds "aab"
    // and "b" give just a and b.
    std::sort(alphabet_.begin(), alphabet_.end());
    alphabet_.erase(std::unique(alphabet_.begin(), alphabet_.end()), alphabet_.end());
  }

  Input randomInput() {
    // Mostly short, now and then long.
    const size_t size = below(8) == 0 ? below(4096) : below(64);
    Input input(size);
    for (uint8_t& byte : input) {
      byte = someByte();
    }
    return input;
  }

  // Needs at least one seed, since below(0) is 0 and would index an empty vector; main checks
  // this. Works on a copy, leaving the seeds intact.
  Input mutation() {
    Input input = seeds_[below(seeds_.size())];
    for (size_t steps = 1 + below(8); steps > 0; --steps) {
      mutate(input);
    }
    return input;
  }

 private:
  size_t below(size_t bound) { return bound == 0 ? 0 : random_() % bound; }

  uint8_t someByte() {
    if (!alphabet_.empty() && below(2) == 0) {
      return alphabet_[below(alphabet_.size())];
    }
    return static_cast<uint8_t>(random_());
  }

  void mutate(Input& input) {
    // May equal the size, meaning the end: insertions append there, while the single-byte edits do
    // nothing.
    const size_t at = below(input.size() + 1);
    switch (below(8)) {
      case 0:
        if (at < input.size()) {
          input[at] ^= static_cast<uint8_t>(1u << below(8));
        }
        break;
      case 1:
        if (at < input.size()) {
          input[at] = someByte();
        }
        break;
      case 2:
        input.insert(input.begin() + static_cast<ptrdiff_t>(at), someByte());
        break;
      case 3:
        if (at < input.size()) {
          input.erase(input.begin() + static_cast<ptrdiff_t>(at));
        }
        break;
      case 4: {  // erase a run
        // With 10 bytes and at 7, the length is 0 to 3, so the run never passes the end.
        const size_t length = below(input.size() - at + 1);
        input.erase(input.begin() + static_cast<ptrdiff_t>(at),
                    input.begin() + static_cast<ptrdiff_t>(at + length));
        break;
      }
      case 5: {  // repeat a run
        const size_t length = below(std::min<size_t>(input.size() - at, 64) + 1);
        // Copied out because inserting a vector's own range into itself is not allowed. For
        // "abcd", at 1, length 2 and one repeat, the result is "abcbcd".
        const Input run(input.begin() + static_cast<ptrdiff_t>(at),
                        input.begin() + static_cast<ptrdiff_t>(at + length));
        for (size_t times = 1 + below(4); times > 0; --times) {
          input.insert(input.begin() + static_cast<ptrdiff_t>(at), run.begin(), run.end());
        }
        break;
      }
      case 6: {  // splice in part of another seed
        const Input& other = seeds_[below(seeds_.size())];
        const size_t from = below(other.size() + 1);
        const size_t length = below(other.size() - from + 1);
        input.insert(input.begin() + static_cast<ptrdiff_t>(at),
                     other.begin() + static_cast<ptrdiff_t>(from),
                     other.begin() + static_cast<ptrdiff_t>(from + length));
        break;
      }
      default:
        input.resize(at);
    }
  }

  const std::vector<Input>& seeds_;
  std::vector<uint8_t> alphabet_;
  // The fixed seed makes runs repeatable. Adding, removing or reordering a draw changes the inputs
  // that follow it.
  std::mt19937_64 random_{0x5eed};
};

}  // namespace

int main(int argc, char** argv) {
  size_t runs = 20000;
  std::vector<std::string> places;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--runs=", 7) == 0) {
      // Text that is not a number reads as 0, which leaves only the seeds to run.
      runs = std::strtoul(argv[i] + 7, nullptr, 10);
    } else {
      places.emplace_back(argv[i]);
    }
  }
  for (int signal : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
    std::signal(signal, onFatalSignal);
  }
  if (__sanitizer_set_death_callback != nullptr) {
    __sanitizer_set_death_callback(reportCurrentInput);
  }
  if (LLVMFuzzerInitialize != nullptr) {
    LLVMFuzzerInitialize(&argc, &argv);
  }

  const std::vector<Input> seeds = loadSeeds(places);
  for (const Input& seed : seeds) {
    run(seed, "seed");
  }
  Generator generator(seeds);
  for (size_t i = 0; i < runs; ++i) {
    run(generator.randomInput(), "random");
  }
  if (!seeds.empty()) {
    for (size_t i = 0; i < runs; ++i) {
      run(generator.mutation(), "mutated seed");
    }
  }
  std::printf("%zu seeds, %zu random inputs, %zu mutations: no fault\n", seeds.size(), runs,
              seeds.empty() ? size_t{0} : runs);
  return 0;
}
