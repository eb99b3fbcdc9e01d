#include "app/alarm/notification_client.h"

namespace gloamer {

NotificationClient::NotificationClient() = default;
NotificationClient::~NotificationClient() = default;

Task<bool> NotificationClient::initialize() { co_return true; }

Task<> NotificationClient::show(int64_t /*number*/, std::string /*title*/, std::string /*body*/) {
  co_return;
}

}  // namespace gloamer
