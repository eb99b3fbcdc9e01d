// Checks of the GUI tests that report through the test framework; the bench
// programs share the rest of the harness without it.

#include <gtest/gtest.h>

#include "app/text/utf8_text.h"
#include "tests/support/gui_harness.h"

namespace gloamer::testing {

::testing::AssertionResult showsCutShort(const SnackArea& snacks, const std::string& message,
                                         const CapturedStderr& stderrText) {
  const std::string shown = snacks.current();
  const std::string start = shown.substr(0, 80);
  const std::string ellipsis = "\u2026";
  // This check comes first because g_utf8_strlen below gives a meaningful count only for valid
  // UTF-8.
  if (!isValidUtf8(shown)) {
    return ::testing::AssertionFailure() << "shown text is not UTF-8: " << start;
  }
  const auto chars = static_cast<size_t>(g_utf8_strlen(shown.data(), std::ssize(shown)));
  // The lower bound rejects a text cut far shorter than needed: if the limit were 300, 149
  // characters would fail and 150 to 300 pass.
  if (chars > SnackArea::kMaxShownChars || chars < SnackArea::kMaxShownChars / 2) {
    return ::testing::AssertionFailure() << "shows " << chars << " characters: " << start;
  }
  // The ends_with test runs first, so the subtraction cannot wrap below zero. The ellipsis takes
  // three bytes in UTF-8: a shown "abc…" is six bytes, and its first three must equal the
  // message's first three.
  if (!shown.ends_with(ellipsis) || message.compare(0, shown.size() - ellipsis.size(), shown, 0,
                                                    shown.size() - ellipsis.size()) != 0) {
    return ::testing::AssertionFailure()
           << "shows no start of the message and \"\u2026\": " << start;
  }
  GtkWidget* label = snacks.label();
  const bool mapped = pumpUntil([&] { return gtk_widget_get_mapped(label) != FALSE; });
  const bool painted = paintsAFrame(label);
  // A GTK widget that was never allocated reports a height of 1, so that counts as not laid out.
  if (!mapped || !painted || gtk_widget_get_allocated_height(label) <= 1) {
    return ::testing::AssertionFailure()
           << "the message is not laid out on screen: mapped " << mapped << ", painted " << painted
           << ", height " << gtk_widget_get_allocated_height(label);
  }
  // Other text may precede the message on its line, but the newline must follow it directly.
  if (stderrText.text().find(message + "\n") == std::string::npos) {
    return ::testing::AssertionFailure() << "the error output lacks the whole message";
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult showsTheFailedSaveAlone(const BannerArea& banners) {
  const auto shown = banners.shown();
  // Requiring exactly one banner also makes shown[0] below valid to read.
  if (shown.size() != 1) {
    return ::testing::AssertionFailure() << shown.size() << " banners show";
  }
  if (!shown[0].text.starts_with(
          "Error saving preferences to disk: could not open the preferences") ||
      shown[0].dismissible) {
    return ::testing::AssertionFailure()
           << "the banner shows " << shown[0].text << (shown[0].dismissible ? ", dismissible" : "");
  }
  return ::testing::AssertionSuccess();
}

}  // namespace gloamer::testing
