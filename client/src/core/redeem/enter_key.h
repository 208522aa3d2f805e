// What the enter-key entry does with the text the user typed: a code that fails the
// format check and a device without a stable fingerprint end in a failure phase before
// any request; otherwise the code as submitted is redeemed.
#pragma once

#include <QtCore/QString>

#include <memory>

#include "core/api/device_fingerprint.h"
#include "core/redeem/access_redeem_controller.h"

namespace qor::redeem {

async::Task<Status> redeemEnteredCode(AccessRedeemController& controller, api::DeviceFingerprint& fingerprint,
                                      QString entered);

}  // namespace qor::redeem
