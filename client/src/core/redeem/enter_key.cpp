/*
 * Rejects a bad format or a failed fingerprint through the controller's failure phases; otherwise
 * it redeems the submit form of the code.
 */
#include "core/redeem/enter_key.h"

#include "core/access/access_code.h"

namespace qor::redeem {

async::Task<Status> redeemEnteredCode(AccessRedeemController& controller, api::DeviceFingerprint& fingerprint,
                                      QString entered) {
  if (!access::isValidAccessCode(entered.trimmed())) {
    controller.surfaceFormatError();
    // The status is ok here because the failure is carried by the controller's phase, not by the
    // returned status.
    co_return Status{};
  }
  Result<QString> forAuth = fingerprint.computeForAuth();
  if (!forAuth) {
    controller.surfaceFingerprintError();
    co_return Status{};
  }
  co_return co_await controller.redeem(access::accessCodeForSubmit(entered), *forAuth);
}

}  // namespace qor::redeem
