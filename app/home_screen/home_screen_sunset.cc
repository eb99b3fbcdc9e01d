#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

#include "app/alarm/clock.h"
#include "app/alarm/sunset_alarm.h"
#include "app/home_screen/home_screen.h"
#include "app/lookup/https_get.h"
#include "app/lookup/sunset_lookup_config.h"
#include "app/lookup/sunset_reply.h"

namespace gloamer {

namespace {

// Brings the fetch button back when the lookup ends, however it ends, after
// any message about it; not once the state has left the screen, since then
// nothing of it may be touched.
class FetchButtonBack {
 public:
  explicit FetchButtonBack(HomeScreenState& state)
      : state_(state), owner_(GObjectPtr<GCancellable>::ref(state.cancellable())) {}
  ~FetchButtonBack() {
    if (g_cancellable_is_cancelled(owner_.get()) != FALSE) {
      return;
    }
    try {
      state_.setState([this] { state_.isFetching = false; });
    } catch (const std::exception& e) {
      std::fprintf(stderr, "gloamer: the fetch button could not come back: %s\n", e.what());
    }
  }
  FetchButtonBack(const FetchButtonBack&) = delete;
  FetchButtonBack& operator=(const FetchButtonBack&) = delete;

 private:
  HomeScreenState& state_;
  GObjectPtr<GCancellable> owner_;
};

}  // namespace

Task<> HomeScreenState::fetchSunset() {
  co_await ownedBy(cancellable());
  const auto [latitude, longitude] = coordinates();
  if (!latitude || !longitude) {
    showSnack("Enter valid latitude and longitude first.");
    co_return;
  }
  setState([this] { isFetching = true; });
  const FetchButtonBack buttonBack(*this);

  try {
    if (sunsetLookup_ == nullptr) {
      throw std::runtime_error("the sunset lookup is not set up");
    }
    const SunsetLookupConfig config = *sunsetLookup_;
    const HttpReply reply =
        co_await httpGet(forecastUrl(config.baseUrl, *latitude, *longitude),
                         config.tlsDatabase.get(), cancellable(), config.limits);
    if (reply.status == 200) {
      const ReplySunset sunset = sunsetFromReply(reply.body, reply.contentType);
      if (meansNoSunset(sunset.time)) {
        // Nothing to take: the field and the stored time stay as they were.
        showSnack("No sunset today at this position.");
      } else {
        // The service gives the place's clock; the alarm and the person
        // read this computer's.
        const std::string time = onComputerClock(sunset, clock_.nowUs());
        setState([&] { sunsetController->setText(time); });
        co_await savePrefs();
        showSnack("Sunset: " + time);
        alarm_->move(SunsetAlarm::Move::Confirmed);
      }
    } else {
      showSnack("API error: " + std::to_string(reply.status));
    }
  } catch (const SunsetApiError& e) {
    showSnack(std::string("API error: ") + e.what());
  } catch (const std::exception& e) {
    showSnack(std::string("Network error: ") + e.what());
  }
}

}  // namespace gloamer
