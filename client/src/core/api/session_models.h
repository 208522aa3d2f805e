// The answers of the calls that reshape a session: the account detach and the move to
// the device token plane.
#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <optional>

namespace qor::api {

// The answer of "/me/session/detach-account".
struct DetachAccountResult {
  bool hasKey = false;  // only a JSON true counts
  std::optional<QString> accessToken;
  std::optional<QString> refreshToken;
  std::optional<QString> deviceId;
  std::optional<QString> currentAccessKeyId;
};

// The answer of "/v2/migrate".
struct MigrateResult {
  QString deviceToken;
  QString deviceRefreshToken;
  std::optional<QString> accountToken;
  std::optional<QString> accountRefreshToken;
};

DetachAccountResult parseDetachAccountResult(const QJsonObject& json);
// Nothing without a "device" object holding both texts.
std::optional<MigrateResult> parseMigrateResult(const QJsonObject& json);

}  // namespace qor::api
