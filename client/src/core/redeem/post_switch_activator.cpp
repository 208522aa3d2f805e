/*
 * Enrols the device and then polls profile readiness with growing pauses until it is ready or the
 * pause budget runs out; true only for a ready profile.
 */
#include "core/redeem/post_switch_activator.h"

#include <cmath>

namespace qor::redeem {

std::chrono::microseconds nextActivatorPause(std::chrono::microseconds current) {
  // Each pause is 1.6 times the previous one, rounded and capped at kActivatorMaxPause; for
  // example 1000 µs becomes 1600, then 2560.
  const auto grown = std::chrono::microseconds(std::llround(static_cast<double>(current.count()) * 1.6));
  return std::min(grown, kActivatorMaxPause);
}

async::Task<bool> activateForCurrentKey(api::MeApi& me, health::Sleeper& sleeper) {
  auto enrolled = co_await me.enroll();
  // An answer of the wrong shape still means the service has enrolled the device.
  if (std::holds_alternative<api::MeApiError>(enrolled)) co_return false;

  std::chrono::microseconds pause = kActivatorFirstPause;
  std::chrono::microseconds slept{0};
  // The budget counts the requested pauses, not wall time. Readiness errors count as not ready,
  // and no check follows the last pause.
  while (slept < kActivatorBudget) {
    auto ready = co_await me.getProfileReady();
    if (const auto* answer = std::get_if<api::ProfileReady>(&ready); answer && answer->ready) co_return true;
    co_await sleeper.sleep(std::chrono::duration_cast<std::chrono::milliseconds>(pause));
    slept += pause;
    pause = nextActivatorPause(pause);
  }
  co_return false;
}

}  // namespace qor::redeem
