// After the session moved to another key the service may not have a VPN credential for
// this device yet: enrol the device, then ask until the profile is ready, with pauses
// that grow from 250 ms by a factor of 1.6 up to 1.5 s, for about a minute at most.
// The profile check of the account screens and the VPN controller use it too.
#pragma once

#include <chrono>

#include "core/api/me_api.h"
#include "core/health/sleeper.h"

namespace qor::redeem {

inline constexpr std::chrono::microseconds kActivatorFirstPause{250'000};
inline constexpr std::chrono::microseconds kActivatorMaxPause{1'500'000};
inline constexpr std::chrono::microseconds kActivatorBudget{60'000'000};

// The pause after `current`: × 1.6 to whole microseconds, never above 1500 ms.
std::chrono::microseconds nextActivatorPause(std::chrono::microseconds current);

// True when the profile became ready; false when enrolment failed or the budget ran out.
async::Task<bool> activateForCurrentKey(api::MeApi& me, health::Sleeper& sleeper);

}  // namespace qor::redeem
