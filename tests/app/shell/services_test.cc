/*
 * Runs service bindings against a fresh Services object and checks three things: the result, the
 * exact stderr text, and which clients or names are there afterwards. One test uses hand-made
 * bindings with a throwing one in the middle, the other the default list. A separate table checks
 * how two desktop strings, either of which may be null, decide the location variant.
 */
#include "app/shell/services.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/alarm/notification_client.h"
#include "app/location/location_client.h"
#include "app/location/location_variant.h"
#include "app/settings/preference_store.h"

namespace gloamer {
namespace {

TEST(Services, EachFailingBindingPrintsOneLineAndTheOthersStillBind) {
  Services target;
  std::vector<std::string> bound;
  std::vector<ServiceBinding> bindings;
  for (const char* name : {"one", "two", "three", "four", "five"}) {
    // `name` is captured by value because the loop variable is gone by the time bindServices runs
    // the lambda; `bound` outlives the calls, so a reference will do.
    bindings.push_back({name, [&bound, name](Services&) {
                          if (std::string(name) == "three") {
                            throw std::runtime_error("no luck");
                          }
                          // Not reached when the binding throws, so "four" and "five" in the list
                          // prove that the run went on past "three".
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

// Bound one at a time, the default bindings bring the clients in their order
// (notifications, location, then after package information and the
// application directories the preference store), and none has a word to say.
TEST(Services, TheDefaultBindingsBringTheClientsInOrderWithoutAWord) {
  Services target;
  std::vector<std::string> boundSoFar;
  testing::internal::CaptureStderr();
  for (const ServiceBinding& binding : defaultServiceBindings()) {
    // A list of one per call lets the same target be inspected between bindings, as clients
    // gathered so far stay in it.
    EXPECT_EQ(bindServices(target, {binding}), 0) << binding.component;
    boundSoFar.push_back(std::string(target.notifications ? "notifications " : "") +
                         (target.location ? "location " : "") +
                         (target.preferences ? "preferences" : ""));
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(boundSoFar, (std::vector<std::string>{
                            "notifications ",
                            "notifications location ",
                            "notifications location ",
                            "notifications location ",
                            "notifications location preferences",
                        }));
}

// A session mode that is not empty is enough by itself, even under XFCE; an empty one counts as
// unset, leaving the desktop name to decide, in either case of letters.
TEST(LocationVariant, ChosenFromTheDesktopEnvironment) {
  struct Case {
    const char* desktop;
    const char* sessionMode;
    bool gnome;
  };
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
    // Null is swapped for "(unset)" in the message, since streaming a null character pointer is
    // undefined.
    EXPECT_EQ(useGnomeLocationVariant(c.desktop, c.sessionMode), c.gnome)
        << (c.desktop ? c.desktop : "(unset)") << " / "
        << (c.sessionMode ? c.sessionMode : "(unset)");
  }
}

}  // namespace
}  // namespace gloamer
