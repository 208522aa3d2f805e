// The answers of the calls that give this device VPN credentials for its current key
// (enrolment) and that move the session to another key of the account.
#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include "error.h"

namespace qor::api {

// POST /me/devices/me/enroll. The whole answer must be there; only the credential's
// device and the gateway's id are used.
struct EnrollResponse {
  QString credentialDeviceId;
  QString gatewayId;
};

// POST /me/session/switch-key.
struct SwitchKeyResult {
  QString accessToken;
  QString currentAccessKeyId;
};

Result<EnrollResponse> parseEnrollResponse(const QJsonObject& json);
Result<SwitchKeyResult> parseSwitchKeyResult(const QJsonObject& json);

}  // namespace qor::api
