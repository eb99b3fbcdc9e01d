#include <exception>
#include <optional>
#include <string>

#include "app/home_screen/home_screen.h"
#include "app/lookup/https_get.h"
#include "app/lookup/sunset_lookup_config.h"
#include "app/lookup/sunset_reply.h"

namespace gloamer {

Task<> HomeScreenState::fetchSunset() {
  co_await ownedBy(cancellable());
  const auto [latitude, longitude] = coordinates();
  if (!latitude || !longitude) {
    showSnack("Enter valid latitude and longitude first.");
    co_return;
  }
  setState([this] { isFetching = true; });

  std::optional<std::string> failure;
  try {
    const SunsetLookupConfig config = sunsetLookupConfig();
    const HttpReply reply = co_await httpGet(forecastUrl(config.baseUrl, *latitude, *longitude),
                                             config.tlsDatabase.get(), cancellable());
    if (reply.status == 200) {
      const std::string time = sunsetTimeFromReply(reply.body, reply.contentType);
      setState([&] { sunsetController->setText(time); });
      co_await savePrefs();
      showSnack("Sunset: " + time);
    } else {
      showSnack("API error: " + std::to_string(reply.status));
    }
  } catch (const Cancelled&) {
    // The state has left the screen: there is nothing left to reset or tell.
    throw;
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown failure";
  }

  // Whatever happened, the button comes back; a failure to tell about the
  // failure ends the lookup only after that.
  std::exception_ptr showFailure;
  if (failure) {
    try {
      showSnack("Network error: " + *failure);
    } catch (...) {
      showFailure = std::current_exception();
    }
  }
  setState([this] { isFetching = false; });
  if (showFailure) {
    std::rethrow_exception(showFailure);
  }
}

}  // namespace gloamer
