#pragma once

// The desktop-notification client over the session bus.

#include <cstdint>
#include <string>

#include "app/async/task.h"

namespace gloamer {

class NotificationClient {
 public:
  NotificationClient();
  ~NotificationClient();
  NotificationClient(const NotificationClient&) = delete;
  NotificationClient& operator=(const NotificationClient&) = delete;

  // True once initialised; a second call returns true at once.
  Task<bool> initialize();
  // Shows (or replaces) notification `number`; completes when the server answered.
  Task<> show(int64_t number, std::string title, std::string body);
};

}  // namespace gloamer
