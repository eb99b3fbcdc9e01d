/*
 * Runs service registration against a fresh Services and compares the returned failure count and
 * the whole of stderr, so one stray line fails a test. One test feeds it made-up bindings, another
 * the program's default ones, whose order is pinned by name. The last checks, from a table, how
 * two desktop environment strings choose the location variant.
 */
#include "app/services.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/location_variant.h"

namespace gloamer {
namespace {

TEST(Services, EachFailingBindingPrintsOneLineAndTheOthersStillBind) {
  Services target;
  std::vector<std::string> bound;
  std::vector<ServiceBinding> bindings;
  for (const char* name : {"one", "two", "three", "four", "five"}) {
    // The binding runs after this loop has ended, so name is captured by value, while bound is
    // shared by reference to collect the order.
    bindings.push_back({name, [&bound, name](Services&) {
                          if (std::string(name) == "three") {
                            throw std::runtime_error("no luck");
                          }
                          bound.emplace_back(name);
                        }});
  }
  testing::internal::CaptureStderr();
  EXPECT_EQ(bindServices(target, bindings), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "gloamer: could not register the three service: no luck. The app may not work as "
            "expected.\n");
  EXPECT_EQ(bound, (std::vector<std::string>{"one", "two", "four", "five"}));
}

TEST(Services, DefaultBindingsAreSilentAndInOrder) {
  Services target;
  const auto bindings = defaultServiceBindings();
  // Stops the test here on a wrong count, since the indexing below would run past the end.
  ASSERT_EQ(bindings.size(), 5U);
  EXPECT_STREQ(bindings[0].component, "desktop notifications");
  EXPECT_STREQ(bindings[1].component, "location");
  EXPECT_STREQ(bindings[2].component, "package information");
  EXPECT_STREQ(bindings[3].component, "application directories");
  EXPECT_STREQ(bindings[4].component, "preference store");
  testing::internal::CaptureStderr();
  EXPECT_EQ(bindServices(target, bindings), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(target.package.appName, "gloamer");
}

TEST(LocationVariant, ChosenFromTheDesktopEnvironment) {
  struct Case {
    const char* desktop;
    const char* sessionMode;
    bool gnome;
  };
  // A non-empty session mode is enough even under XFCE, while an empty one counts as unset and
  // leaves the choice to the desktop string, matched in either case.
  const Case cases[] = {
      {"GNOME", nullptr, true},
      {"ubuntu:GNOME", nullptr, true},
      {"ubuntu:gnome", nullptr, true},
      {"Gnome-Classic:GNOME", "", true},
      {"KDE", nullptr, false},
      {nullptr, nullptr, false},
      {nullptr, "", false},
      {nullptr, "ubuntu", true},
      {"XFCE", "classic", true},
      {"", nullptr, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(useGnomeLocationVariant(c.desktop, c.sessionMode), c.gnome)
        << (c.desktop ? c.desktop : "(unset)") << " / "
        << (c.sessionMode ? c.sessionMode : "(unset)");
  }
}

}  // namespace
}  // namespace gloamer
