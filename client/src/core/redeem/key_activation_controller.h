// Bringing a key stored on this device back into use by redeeming its saved code again
// (the home screen's key list). It starts idle, returns there only on success, and a
// failure stays until the next attempt.
#pragma once

#include <QtCore/QObject>

#include <variant>

#include "core/access/key_catalog.h"
#include "core/api/device_fingerprint.h"
#include "core/redeem/access_redeem_controller.h"

namespace qor::redeem {

struct KeyActivationIdle {};
struct KeyActivationInProgress {
  QString accessKeyId;
};
struct KeyActivationFailure {
  QString message;
};
using KeyActivationState = std::variant<KeyActivationIdle, KeyActivationInProgress, KeyActivationFailure>;

// The home screen's text for a redeem that ended in failure.
QString activationErrorText(const RedeemError& error);

class KeyActivationController : public QObject {
  Q_OBJECT
 public:
  KeyActivationController(AccessRedeemController& redeem, api::DeviceFingerprint& fingerprint);

  const KeyActivationState& state() const { return state_; }
  async::Task<bool> activate(access::KeyCatalogEntry entry);

 Q_SIGNALS:
  void stateChanged();

 private:
  void setState(KeyActivationState state);
  bool fail(QString message);

  AccessRedeemController& redeem_;
  api::DeviceFingerprint& fingerprint_;
  KeyActivationState state_ = KeyActivationIdle{};
};

}  // namespace qor::redeem
