// The answer of both redeem routes: a session bound to the key and this device.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <optional>

#include "error.h"

namespace qor::redeem {

struct RedeemedKey {
  QString id;
  QString plan;
  QDateTime validUntil;
  QString status;
  std::optional<QString> purchasedByTelegramId;

  friend bool operator==(const RedeemedKey&, const RedeemedKey&) = default;
};

struct RedeemResponse {
  QString sessionToken;
  std::optional<QString> refreshToken;
  std::optional<QString> telegramUserId;
  std::optional<QString> userId;
  RedeemedKey accessKey;
  QString deviceId;

  friend bool operator==(const RedeemResponse&, const RedeemResponse&) = default;
};

// On the device route the session token comes as "device_token", which wins over
// "session_token" when it is a non-empty text.
Result<RedeemResponse> parseRedeemResponse(const QJsonObject& json, bool deviceRoute);

}  // namespace qor::redeem
