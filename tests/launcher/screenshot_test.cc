// The window's pixels against the committed screenshot (docs/screenshot.png),
// under the font settings scripts/screenshot serves: every frame the built
// program shows from its first one until the preferences have loaded and
// the window has settled. Start-up work moved or dropped must not show.

#include <gtest/gtest.h>
// X11's headers define None and Bool, which gtest's must come before.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/bundle_harness.h"

namespace gloamer::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Channel steps this small are rounding in antialiased edges, not anything a
// person sees; a moved glyph, outline or colour differs by far more.
constexpr int kVisibleStep = 16;

struct Frame {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> rgb;  // 0xRRGGBB, row by row

  bool operator==(const Frame& other) const = default;

  bool oneColour() const {
    return std::all_of(rgb.begin(), rgb.end(), [&](uint32_t p) { return p == rgb.front(); });
  }
};

std::optional<Frame> readWindow(Display* display, Window window) {
  XWindowAttributes attrs;
  if (XGetWindowAttributes(display, window, &attrs) == 0 || attrs.map_state != IsViewable) {
    return std::nullopt;
  }
  XImage* image = XGetImage(display, window, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap);
  if (image == nullptr) {
    return std::nullopt;
  }
  Frame frame{attrs.width, attrs.height, {}};
  frame.rgb.reserve(static_cast<size_t>(attrs.width) * attrs.height);
  for (int y = 0; y < attrs.height; ++y) {
    for (int x = 0; x < attrs.width; ++x) {
      // Xvfb at depth 24 keeps pixels as 0x00RRGGBB.
      frame.rgb.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFFU);
    }
  }
  XDestroyImage(image);
  return frame;
}

Frame readPng(const fs::path& path) {
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
  if (pixbuf == nullptr) {
    const std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error("cannot read " + path.string() + ": " + message);
  }
  Frame frame{gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf), {}};
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      const guchar* p = pixels + static_cast<ptrdiff_t>(y) * stride + x * channels;
      frame.rgb.push_back((uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2]);
    }
  }
  g_object_unref(pixbuf);
  return frame;
}

void writePng(const Frame& frame, const fs::path& path) {
  std::vector<guchar> bytes;
  for (const uint32_t p : frame.rgb) {
    bytes.insert(bytes.end(), {static_cast<guchar>(p >> 16), static_cast<guchar>(p >> 8),
                               static_cast<guchar>(p)});
  }
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_data(bytes.data(), GDK_COLORSPACE_RGB, FALSE, 8, frame.width,
                               frame.height, frame.width * 3, nullptr, nullptr);
  gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixbuf);
}

// Empty when the frames look the same; otherwise how many pixels differ
// visibly and the box that holds them.
std::string visibleDifference(const Frame& shown, const Frame& expected) {
  if (shown.width != expected.width || shown.height != expected.height) {
    return "size " + std::to_string(shown.width) + "x" + std::to_string(shown.height) +
           ", expected " + std::to_string(expected.width) + "x" + std::to_string(expected.height);
  }
  int count = 0;
  int left = shown.width;
  int top = shown.height;
  int right = -1;
  int bottom = -1;
  for (int y = 0; y < shown.height; ++y) {
    for (int x = 0; x < shown.width; ++x) {
      const uint32_t a = shown.rgb[static_cast<size_t>(y) * shown.width + x];
      const uint32_t b = expected.rgb[static_cast<size_t>(y) * shown.width + x];
      bool visible = false;
      for (int shift : {0, 8, 16}) {
        const int step =
            static_cast<int>((a >> shift) & 0xFFU) - static_cast<int>((b >> shift) & 0xFFU);
        visible = visible || std::abs(step) > kVisibleStep;
      }
      if (visible) {
        ++count;
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x);
        bottom = std::max(bottom, y);
      }
    }
  }
  if (count == 0) {
    return "";
  }
  return std::to_string(count) + " pixels differ within x " + std::to_string(left) + "–" +
         std::to_string(right) + ", y " + std::to_string(top) + "–" + std::to_string(bottom);
}

// xsettingsd serving what scripts/screenshot serves, on the test's own
// X server; it speaks for the whole screen.
class FontSettings {
 public:
  FontSettings(const XClient& x, const std::string& display) {
    g_file_set_contents((dir_ / "xsettingsd.conf").c_str(),
                        "Xft/Antialias 1\nXft/Hinting 1\nXft/HintStyle \"hintslight\"\n"
                        "Xft/RGBA \"none\"\nNet/CursorBlink 0\n",
                        -1, nullptr);
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(static_cast<GSubprocessFlags>(
        G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE));
    g_subprocess_launcher_setenv(launcher, "DISPLAY", display.c_str(), TRUE);
    GError* error = nullptr;
    process_ = g_subprocess_launcher_spawn(launcher, &error, "xsettingsd", "-c",
                                           (dir_ / "xsettingsd.conf").c_str(), nullptr);
    g_object_unref(launcher);
    if (process_ == nullptr) {
      const std::string message = error->message;
      g_error_free(error);
      throw std::runtime_error("cannot start xsettingsd: " + message);
    }
    const Atom selection = x.atom("_XSETTINGS_S0");
    if (!waitUntil([&] { return XGetSelectionOwner(x.display(), selection) != None; })) {
      throw std::runtime_error("xsettingsd did not take the settings selection");
    }
  }
  ~FontSettings() {
    g_subprocess_send_signal(process_, SIGTERM);
    g_subprocess_wait(process_, nullptr, nullptr);
    g_object_unref(process_);
  }
  FontSettings(const FontSettings&) = delete;
  FontSettings& operator=(const FontSettings&) = delete;

 private:
  ScratchDir dir_;
  GSubprocess* process_ = nullptr;
};

TEST(Screenshot, EveryFrameFromTheFirstUntilThePreferencesHaveLoadedLooksLikeTheCommittedOne) {
  const Frame expected =
      readPng(fs::path(requiredEnv("GLOAMER_SOURCE_ROOT")) / "docs" / "screenshot.png");
  const PrivateXServer server;
  const XClient x(server.display());
  const FontSettings fonts(x, server.display());
  const ScratchDir data;
  Launched program({requiredEnv("GLOAMER_BUNDLE")},
                   {{"DISPLAY", server.display()}, {"XDG_DATA_HOME", data.path().string()}});

  Window window = 0;
  ASSERT_TRUE(waitUntil(
      [&] {
        const auto windows = x.visibleWindowsOf(program.pid());
        window = windows.empty() ? 0 : windows.front();
        return window != 0 || !program.running();
      },
      std::chrono::seconds(30)))
      << program.err();
  ASSERT_NE(window, 0U) << program.err();

  // Read back as fast as the server allows from the map on: the first
  // frame is the first read that holds more than the window's background.
  // Reading goes on for as long as scripts/screenshot waits and a little
  // more, past the preferences' load and the frames it brings.
  std::vector<Frame> frames;
  std::optional<Clock::time_point> firstShown;
  const auto giveUp = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < giveUp &&
         (!firstShown || Clock::now() < *firstShown + std::chrono::seconds(2))) {
    auto frame = readWindow(x.display(), window);
    if (frame && !frame->oneColour() && (frames.empty() || !(*frame == frames.back()))) {
      frames.push_back(std::move(*frame));
      firstShown = firstShown.value_or(Clock::now());
    }
    if (firstShown) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ASSERT_FALSE(frames.empty()) << "the window never showed anything";
  ASSERT_TRUE(program.running()) << program.err();

  const fs::path logs = fs::path(requiredEnv("GLOAMER_BUILD_ROOT")) / "meson-logs";
  for (size_t i = 0; i < frames.size(); ++i) {
    const std::string difference = visibleDifference(frames[i], expected);
    if (!difference.empty()) {
      const fs::path saved = logs / ("screenshot-frame-" + std::to_string(i) + ".png");
      writePng(frames[i], saved);
      ADD_FAILURE() << "frame " << i << " of " << frames.size() << ": " << difference
                    << " (saved as " << saved.string() << ")";
    }
  }
}

}  // namespace
}  // namespace gloamer::testing
