#pragma once

// The desktop-notification client: freedesktop Desktop Notifications over
// GDBus on the session bus. One per process; it remembers which server id
// each of the app's notification numbers was last shown under, so that a new
// alert replaces one still on screen, also across a restart of the app
// within the login session.

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/async/gio_awaiter.h"
#include "app/async/task.h"
#include "app/glib/gobject_ptr.h"

namespace gloamer {

// The server did not answer a show request within the client's limit, and
// may have shown the notification all the same. The call goes on: an answer
// that comes later is stored as any other, so that the next show of that
// number replaces it, and lateAnswer() ends then. It fails as the call does,
// with Cancelled once the client goes, and does not end while no answer comes.
class NotificationTimedOut : public std::runtime_error {
 public:
  NotificationTimedOut(const std::string& message, SharedTask lateAnswer)
      : std::runtime_error(message), lateAnswer_(std::move(lateAnswer)) {}
  const SharedTask& lateAnswer() const { return lateAnswer_; }

 private:
  SharedTask lateAnswer_;
};

struct NotificationRecord {
  int64_t number = 0;
  uint32_t serverId = 0;
  std::optional<std::string> payload;
  std::vector<std::string> actionKeys;
};

class NotificationClient {
 public:
  static constexpr unsigned kAnswerLimitMs = 25'000;
  struct Setup {
    // The application's short name, the sender's app name; throws when the
    // version record cannot be read.
    std::function<std::string()> readShortName;
    // Where the client keeps its directory of records. It and that directory
    // must be the process's own and writable by no one else (a symbolic link
    // does not count), or the records live in memory only.
    std::string runtimeDir;
    // A D-Bus address to use instead of the session bus (empty: session bus).
    std::string busAddress;
    // How long a show request waits for the server's answer before it fails
    // with NotificationTimedOut; by default the 25 s GDBus gives a call.
    unsigned answerLimitMs = kAnswerLimitMs;
  };
  // The version record's short name and the runtime directory by the XDG
  // rules, as the environment says at this call.
  static Setup defaultSetup();

  NotificationClient();
  explicit NotificationClient(Setup setup);
  ~NotificationClient();
  NotificationClient(const NotificationClient&) = delete;
  NotificationClient& operator=(const NotificationClient&) = delete;

  // True once initialised; a second call returns true at once. Failures leave
  // a diagnostic line and the client answers show requests as best it can.
  Task<bool> initialize();
  // Shows (or replaces) notification `number`; completes when the server has
  // answered and the record is stored. Throws when the request fails, and
  // NotificationTimedOut when no answer came within Setup::answerLimitMs.
  // Resident keeps it on the server after its action; the app leaves that out
  // while its own window has the focus, where GNOME Shell would otherwise
  // show a resident notification no banner at all, only a mark in its tray.
  Task<> show(int64_t number, std::string title, std::string body, bool resident = true);

  const std::string& shortName() const { return shortName_; }
  std::optional<uint32_t> serverIdOf(int64_t number) const;
  // The record file; empty when the records live in memory only.
  const std::string& recordFilePath() const { return recordPath_; }

 private:
  Task<GObjectPtr<GDBusConnection>> connect();
  // Sends Notify with arguments (a floating reference, sunk at once) and
  // stores the server id it answers, however late it comes.
  Task<> notify(int64_t number, GVariant* arguments);
  void prepareShortNameAndDirectory();
  void loadRecords();
  void writeRecords();
  void store(NotificationRecord record);
  void subscribe();
  static void onSignal(GDBusConnection* connection, const gchar* sender, const gchar* path,
                       const gchar* interface, const gchar* signal, GVariant* parameters,
                       gpointer self);

  Setup setup_;
  bool initialized_ = false;
  bool ready_ = false;  // the app name has been read
  std::string defaultActionLabel_;
  std::string shortName_;
  std::string recordPath_;
  GObjectPtr<GDBusConnection> connection_;
  std::vector<guint> subscriptions_;
  std::map<int64_t, NotificationRecord> byNumber_;
  std::map<uint32_t, int64_t> numberByServerId_;
  // Requests still under way when the client goes resume into nothing of it.
  Lifetime lifetime_;
};

}  // namespace gloamer
