// How the key-entry sheets word a failed redeem: the banner above the form (only for
// failures the user cannot fix by retyping) and the error under the code field.
#pragma once

#include <QtCore/QString>

#include <optional>

#include "core/redeem/access_redeem_controller.h"
#include "core/redeem/redeem_error.h"

namespace qor::sheets {

struct RedeemBanner {
  QString text;
  bool offersPurchase = false;  // shows "Купить через Telegram"
};

// None for the failures the banner does not cover (a mistyped code, a slow line, …).
std::optional<RedeemBanner> redeemBanner(const redeem::RedeemError& error);
// The banner for a phase: only a `RedeemFailure` has one.
std::optional<RedeemBanner> redeemBanner(const redeem::RedeemPhase& phase);

// The enter-key tab's field error; empty for failures the banner words instead. The
// switch sheet's field never shows one.
QString codeFieldError(const redeem::RedeemError& error);

// Loading, enrolling or activating: the form is locked.
bool isRedeemBusy(const redeem::RedeemPhase& phase);

}  // namespace qor::sheets
