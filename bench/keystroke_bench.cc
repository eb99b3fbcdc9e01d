// One keystroke in the Latitude field, which saves all settings: the time
// from the key press to the last settings file written for it, as UI-thread
// CPU time and as wall time, in the app's own window.
//
//   keystroke_bench [--runs N]
//
// A completed write is the settings file appearing under its own name in the
// preference directory (inotify; the store replaces the file whole). How
// many writes one edit makes is learnt from a first keystroke; every setting
// holds a value, so that a save writes all five. The window has a data home
// of its own (on the disk that holds the temporary directory). The cursor
// does not blink, so that no redraw of its own falls into a measurement.
// Prints {"cpu_ms": [...], "wall_ms": [...], "writes": [n]}.

#include <gio/gio.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <clocale>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/home_screen/home_screen.h"
#include "app/settings/preference_store.h"
#include "bench/bench_support.h"
#include "tests/support/gui_harness.h"
#include "tests/support/input.h"

namespace gloamer::bench {
namespace {

const char* const kFileName = PreferenceStore::kFileName;

// Counts the settings file's completed writes in one directory.
class WriteCounter {
 public:
  explicit WriteCounter(const std::string& dir)
      : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
        watch_(inotify_add_watch(fd_, dir.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO)) {
    if (fd_ < 0 || watch_ < 0) {
      fail("cannot watch " + dir);
    }
    source_ = g_unix_fd_add(fd_, G_IO_IN, &WriteCounter::onReadable, this);
  }
  ~WriteCounter() {
    g_source_remove(source_);
    close(fd_);
  }
  WriteCounter(const WriteCounter&) = delete;
  WriteCounter& operator=(const WriteCounter&) = delete;

  int count() const { return count_; }
  void reset() { count_ = 0; }

 private:
  static gboolean onReadable(gint fd, GIOCondition, gpointer self) {
    alignas(inotify_event) char buffer[4096];
    ssize_t length = 0;
    while ((length = read(fd, buffer, sizeof buffer)) > 0) {
      for (char* p = buffer; p < buffer + length;) {
        auto* event = reinterpret_cast<inotify_event*>(p);
        if (event->len > 0 && std::strcmp(event->name, kFileName) == 0) {
          ++static_cast<WriteCounter*>(self)->count_;
        }
        p += sizeof(inotify_event) + event->len;
      }
    }
    return G_SOURCE_CONTINUE;
  }

  int fd_;
  int watch_;
  guint source_ = 0;
  int count_ = 0;
};

// Back to a short latitude, replaced by code (no save), typing at its end.
void restart(HomeScreenState& state, GtkWidget* latitude) {
  state.latController->setText("48.1");
  gtk_editable_set_position(GTK_EDITABLE(latitude), -1);
  settle(5);
}

int run(int argc, char** argv) {
  const int runs = intOption(argc, argv, "--runs", 200);
  std::setlocale(LC_ALL, "C.UTF-8");
  if (!gtk_init_check(&argc, &argv)) {
    fail("no display");
  }
  g_object_set(gtk_settings_get_default(), "gtk-cursor-blink", FALSE, nullptr);

  testing::AppWindow app;
  HomeScreenState& state = app.state();
  GtkWidget* latitude = app.find("Latitude");
  if (latitude == nullptr || !GTK_IS_ENTRY(latitude)) {
    fail("no Latitude field");
  }
  testing::focusWindow(latitude);
  gtk_widget_grab_focus(latitude);
  settle(500);
  // Every setting has a value, so that a save writes all five.
  state.lngController->setText("2.35");
  state.sunsetController->setText("21:33");
  restart(state, latitude);

  // The first edit makes the directory and the file; the next shows how
  // many writes one edit makes.
  testing::typeText(latitude, "5");
  settle(500);
  const std::filesystem::path file = app.settingsFile();
  const std::string dir = file.parent_path().string();
  if (!std::filesystem::exists(file)) {
    fail("an edit saved no settings file in " + dir);
  }
  WriteCounter writes(dir);
  testing::typeText(latitude, "5");
  settle(500);
  const int perEdit = writes.count();
  if (perEdit == 0) {
    fail("an edit wrote no settings");
  }

  std::vector<double> cpu;
  std::vector<double> wall;
  for (int i = 0; i < runs; ++i) {
    if (state.latController->text().size() > 10) {
      restart(state, latitude);
    }
    writes.reset();
    const int64_t cpu0 = threadCpuNs();
    const int64_t wall0 = monotonicNs();
    testing::typeText(latitude, "5");
    if (!waitFor([&] { return writes.count() >= perEdit; }, 5000)) {
      fail("an edit did not finish its writes");
    }
    const int64_t wall1 = monotonicNs();
    const int64_t cpu1 = threadCpuNs();
    cpu.push_back((cpu1 - cpu0) / 1e6);
    wall.push_back((wall1 - wall0) / 1e6);
  }
  printSeries({{"cpu_ms", cpu}, {"wall_ms", wall}, {"writes", {double(perEdit)}}});
  return 0;
}

}  // namespace
}  // namespace gloamer::bench

int main(int argc, char** argv) { return gloamer::bench::run(argc, argv); }
