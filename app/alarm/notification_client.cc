#include "app/alarm/notification_client.h"

#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "app/async/gio_calls.h"
#include "app/files/read_file.h"
#include "app/files/replace_file.h"
#include "app/shell/short_name.h"

namespace gloamer {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr const char* kRecordFileName = "notification-records.json";
// A larger file is not read: a real one holds a record of about 80 bytes for
// each of the app's notification numbers.
constexpr size_t kMaxRecordFileSize = size_t{64} << 10;

void diagnose(const std::string& line) {
  std::fprintf(stderr, "gloamer: notifications: %s\n", line.c_str());
}

// The runtime directory by the XDG rules, as the environment says now
// (g_get_user_runtime_dir() keeps its first answer): a relative one is
// invalid and counts as unset, and for that GLib falls back to the user's
// cache directory, which it creates. Empty when there is none.
std::string userRuntimeDir() {
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && g_path_is_absolute(runtime)) {
    return runtime;
  }
  const char* cache = g_get_user_cache_dir();
  if (!g_path_is_absolute(cache)) {
    return {};
  }
  (void)g_mkdir(cache, 0700);
  return cache;
}

// Refuses a directory that another user could read records from or put a
// file of theirs into: one of another owner, one writable by others, or no
// directory of its own (a symbolic link, even to a good one).
void requirePrivateDirectory(const std::string& dir) {
  struct stat info {};
  if (::lstat(dir.c_str(), &info) != 0) {
    throw std::runtime_error("cannot examine " + dir + ": " + g_strerror(errno));
  }
  if (!S_ISDIR(info.st_mode)) {
    throw std::runtime_error(dir + " is not a directory");
  }
  if (info.st_uid != ::geteuid()) {
    throw std::runtime_error(dir + " belongs to another user");
  }
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    throw std::runtime_error(dir + " is writable by others");
  }
}

}  // namespace

NotificationClient::Setup NotificationClient::defaultSetup() {
  return {&readShortName, userRuntimeDir(), {}};
}

NotificationClient::NotificationClient() : NotificationClient(defaultSetup()) {}

NotificationClient::NotificationClient(Setup setup) : setup_(std::move(setup)) {}

NotificationClient::~NotificationClient() {
  // Requests still under way resume after this and unwind as cancelled.
  g_cancellable_cancel(lifetime_.cancellable());
  // onSignal gets a bare pointer to this client, so no subscription may outlast it. Without a
  // connection the list is empty, because subscribe is called only when there is one.
  for (const guint id : subscriptions_) {
    g_dbus_connection_signal_unsubscribe(connection_.get(), id);
  }
}

Task<bool> NotificationClient::initialize() {
  if (initialized_) {
    co_return true;
  }
  // Set before the first wait, so that a second call made while the bus is still connecting does
  // not connect and subscribe again.
  initialized_ = true;
  defaultActionLabel_ = "Gloamer";
  try {
    connection_ = co_await connect();
  } catch (const std::exception& e) {
    // Not fatal here: connection_ stays null, the rest of the setup goes on, and show reports the
    // missing bus to its caller.
    diagnose(std::string("no bus for notifications: ") + e.what());
  }
  prepareShortNameAndDirectory();
  // Needs recordPath_ from the step before, and comes before subscribing so that a close signal
  // finds the record it is about.
  loadRecords();
  if (connection_) {
    subscribe();
  }
  co_return true;
}

Task<GObjectPtr<GDBusConnection>> NotificationClient::connect() {
  if (setup_.busAddress.empty()) {
    return busGet(G_BUS_TYPE_SESSION, lifetime_.cancellable());
  }
  return busConnect(setup_.busAddress, lifetime_.cancellable());
}

void NotificationClient::prepareShortNameAndDirectory() {
  try {
    std::string name = setup_.readShortName ? setup_.readShortName() : std::string();
    if (setup_.runtimeDir.empty()) {
      throw std::runtime_error("there is no runtime directory");
    }
    // The runtime directory first, so that nothing is made in one not ours;
    // once it is ours alone, no one else can swap the folder in it.
    requirePrivateDirectory(setup_.runtimeDir);
    g_autofree gchar* dir = g_build_filename(setup_.runtimeDir.c_str(), GLOAMER_APP_ID, nullptr);
    if (g_mkdir(dir, 0700) != 0 && errno != EEXIST) {
      throw std::runtime_error(std::string("cannot create ") + dir + ": " + g_strerror(errno));
    }
    requirePrivateDirectory(dir);
    g_autofree gchar* path = g_build_filename(dir, kRecordFileName, nullptr);
    shortName_ = std::move(name);
    recordPath_ = path;
  } catch (const std::exception& e) {
    shortName_.clear();
    recordPath_.clear();
    diagnose(std::string("records are kept in memory only: ") + e.what());
  }
  ready_ = true;
}

void NotificationClient::loadRecords() {
  if (recordPath_.empty()) {
    return;
  }
  std::optional<std::string> text;
  try {
    text = readBoundedFile(recordPath_, kMaxRecordFileSize);
  } catch (const std::exception& e) {
    diagnose(std::string("cannot read the records, starting without them: ") + e.what());
    return;
  }
  if (!text) {
    return;
  }
  const auto records = nlohmann::json::parse(std::string_view(*text), nullptr, false);
  if (!records.is_array()) {
    diagnose("the record file " + recordPath_ + " is damaged; starting without records");
    return;
  }
  for (const auto& entry : records) {
    const auto number = entry.find("number");
    const auto id = entry.find("server_id");
    if (!entry.is_object() || number == entry.end() || id == entry.end() ||
        !number->is_number_integer() || !id->is_number_unsigned() ||
        id->get<uint64_t>() > UINT32_MAX) {
      continue;
    }
    NotificationRecord record{number->get<int64_t>(), id->get<uint32_t>(), std::nullopt, {}};
    const auto payload = entry.find("payload");
    if (payload != entry.end() && payload->is_string()) {
      record.payload = payload->get<std::string>();
    }
    const auto keys = entry.find("action_keys");
    if (keys != entry.end() && keys->is_array()) {
      for (const auto& key : *keys) {
        if (key.is_string()) {
          record.actionKeys.push_back(key.get<std::string>());
        }
      }
    }
    store(std::move(record));
  }
}

// Writes the complete set each time. A failed write is only reported, and the records in memory
// stay in use.
void NotificationClient::writeRecords() {
  if (recordPath_.empty()) {
    return;
  }
  nlohmann::json records = nlohmann::json::array();
  for (const auto& [number, record] : byNumber_) {
    records.push_back({{"number", number},
                       {"server_id", record.serverId},
                       {"payload", record.payload ? nlohmann::json(*record.payload) : nullptr},
                       {"action_keys", record.actionKeys}});
  }
  const std::string text = records.dump();
  try {
    replaceFile(recordPath_, text, {.mode = 0600, .flushOverContent = true});
  } catch (const std::exception& e) {
    diagnose(std::string("cannot write the records: ") + e.what());
  }
}

void NotificationClient::store(NotificationRecord record) {
  const auto old = byNumber_.find(record.number);
  if (old != byNumber_.end()) {
    // When number 1001 moves from server id 7 to 9, the entry for 7 must go; otherwise a late
    // close signal for 7 would delete the record that now belongs to 9.
    numberByServerId_.erase(old->second.serverId);
  }
  numberByServerId_[record.serverId] = record.number;
  byNumber_[record.number] = std::move(record);
}

std::optional<uint32_t> NotificationClient::serverIdOf(int64_t number) const {
  const auto found = byNumber_.find(number);
  if (found == byNumber_.end()) {
    return std::nullopt;
  }
  return found->second.serverId;
}

void NotificationClient::subscribe() {
  for (const char* member : {"ActionInvoked", "NotificationClosed"}) {
    subscriptions_.push_back(g_dbus_connection_signal_subscribe(
        connection_.get(), kService, kInterface, member, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        &NotificationClient::onSignal, this, nullptr));
  }
}

void NotificationClient::onSignal(GDBusConnection* /*connection*/, const gchar* /*sender*/,
                                  const gchar* /*path*/, const gchar* /*interface*/,
                                  const gchar* signal, GVariant* parameters, gpointer self) {
  auto* client = static_cast<NotificationClient*>(self);
  if (g_str_equal(signal, "NotificationClosed")) {
    // g_variant_get needs a value that matches its format string, so a signal with other arguments
    // is dropped first.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
      return;
    }
    guint32 id = 0;
    guint32 reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    const auto found = client->numberByServerId_.find(id);
    // An id that is not in the map, such as one already replaced, changes nothing.
    if (found == client->numberByServerId_.end()) {
      return;
    }
    // This erase comes first because it reads the number through found, which the next line
    // invalidates.
    client->byNumber_.erase(found->second);
    client->numberByServerId_.erase(found);
    client->writeRecords();
    return;
  }
  // ActionInvoked: the only action offered is "default", and no response
  // handler is registered, so a click on the notification changes nothing.
}

Task<> NotificationClient::show(int64_t number, std::string title, std::string body,
                                bool resident) {
  if (!ready_) {
    throw std::runtime_error("the notification client is not initialised yet");
  }
  if (!connection_) {
    throw std::runtime_error("there is no session bus");
  }
  const auto record = byNumber_.find(number);
  const guint32 replacesId = record != byNumber_.end() ? record->second.serverId : 0;

  const char* actions[] = {"default", defaultActionLabel_.c_str()};
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(2));
  if (resident) {
    g_variant_builder_add(&hints, "{sv}", "resident", g_variant_new_boolean(TRUE));
  }
  // Servers read the body as markup: escaped, a sunset text shows as typed.
  g_autofree gchar* escapedBody = g_markup_escape_text(body.c_str(), -1);
  GVariant* arguments =
      g_variant_new("(susss@as@a{sv}i)", shortName_.c_str(), replacesId, "", title.c_str(),
                    escapedBody, g_variant_new_strv(actions, 2), g_variant_builder_end(&hints), 0);

  const unsigned limitMs = setup_.answerLimitMs;
  const SharedTask answer(notify(number, arguments));
  if (!co_await endsWithin(answer, limitMs)) {
    throw NotificationTimedOut(
        "the notification server did not answer within " + std::to_string(limitMs) + " ms", answer);
  }
  co_await answer;
}

Task<> NotificationClient::notify(int64_t number, GVariant* arguments) {
  // No limit of GDBus's own, which would drop an answer that comes late:
  // the notification it names is on screen, and the next one replaces it.
  const VariantPtr reply =
      co_await dbusCall(connection_.get(), {kService, kPath, kInterface, "Notify"}, arguments,
                        G_VARIANT_TYPE("(u)"), lifetime_.cancellable(), G_MAXINT);
  guint32 serverId = 0;
  g_variant_get(reply.get(), "(u)", &serverId);

  const auto existing = byNumber_.find(number);
  NotificationRecord updated{number, serverId, std::nullopt, {}};
  if (existing != byNumber_.end()) {
    updated.payload = existing->second.payload;
  }
  store(std::move(updated));
  writeRecords();
}

}  // namespace gloamer
