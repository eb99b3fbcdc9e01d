// The built program's alert as two windows send it at the same minute, one
// of them focused: what each Notify call asks of the server.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>

#include "tests/app/alarm/alarm_desktop.h"

namespace gloamer {
namespace {

using std::chrono::seconds;
using testing::AlarmDesktop;
using testing::AlarmMoment;
using testing::bodyFor;
using testing::cameInTheSecondAfter;
using testing::clockText;
using testing::SeenCall;
using testing::waitUntil;

// A window that has the focus when its alarm goes off leaves the resident
// hint out (GNOME Shell shows a resident alert from the focused app no banner,
// only a mark in its tray); any other window's alert keeps it.
TEST(AlarmBundle, TheFocusedWindowsAlertLeavesResidentOut) {
  AlarmDesktop& desktop = AlarmDesktop::shared();
  // Both go off at that minute: one 0 minutes before its sunset, one 1 minute
  // before a sunset a minute later. The second is set last and keeps the focus.
  const AlarmMoment alarm = desktop.momentIn(2 * AlarmDesktop::kArming);
  const std::string behind = clockText(alarm.movedUs);
  const std::string focused = clockText(alarm.movedUs + 60'000'000);
  const auto first = desktop.armed(behind, 0, {alarm.offsetUs});
  const auto second = desktop.armed(focused, 1, {alarm.offsetUs});
  ASSERT_LT(g_get_real_time(), alarm.realUs()) << "setting the alarms took past their minute";

  SeenCall behindSeen;
  SeenCall focusedSeen;
  waitUntil(
      [&] {
        const bool behindCame = desktop.lookFor(behindSeen, first->pid(), bodyFor(behind));
        return desktop.lookFor(focusedSeen, second->pid(), bodyFor(focused)) && behindCame;
      },
      alarm.untilPast(seconds(10)));
  ASSERT_TRUE(behindSeen.seen() && focusedSeen.seen()) << desktop.notifyCalls();
  EXPECT_TRUE(cameInTheSecondAfter(behindSeen.atUs, alarm.realUs()));
  EXPECT_TRUE(cameInTheSecondAfter(focusedSeen.atUs, alarm.realUs()));
  const std::string& behindCall = behindSeen.call;
  const std::string& focusedCall = focusedSeen.call;
  // In the server's order: the hints are the last array, the timeout follows.
  const auto hintsOf = [](const std::string& call) {
    const size_t start = call.rfind("   array [\n");
    return start == std::string::npos ? call : call.substr(start);
  };
  const std::string urgency =
      "      dict entry(\n"
      "         string \"urgency\"\n"
      "         variant             byte 2\n"
      "      )\n";
  const std::string resident =
      "      dict entry(\n"
      "         string \"resident\"\n"
      "         variant             boolean true\n"
      "      )\n";
  const std::string tail = "   ]\n   int32 0\n";
  EXPECT_EQ(hintsOf(behindCall), "   array [\n" + urgency + resident + tail) << behindCall;
  EXPECT_EQ(hintsOf(focusedCall), "   array [\n" + urgency + tail) << focusedCall;
  for (const std::string* call : {&behindCall, &focusedCall}) {
    EXPECT_NE(call->find("   string \"gloamer\"\n   uint32 "), std::string::npos) << *call;
    EXPECT_NE(call->find("   array [\n      string \"default\"\n      string \"Gloamer\"\n   ]\n"),
              std::string::npos)
        << *call;
  }
  EXPECT_NE(focusedCall.find("string \"Sunset in 1 min\""), std::string::npos) << focusedCall;
}

}  // namespace
}  // namespace gloamer
