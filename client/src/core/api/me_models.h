// What the device-plane reads return, parsed from their JSON answers. A required field
// that is missing or of the wrong type makes the whole answer a parse failure.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

#include "error.h"

namespace qor::api {

// GET /me/profile/ready
struct ProfileReady {
  bool ready = false;
  QString reason;
  QString expectedBundleVersion;
  bool agentAlive = false;
  QString gatewayName;
  QString gatewayRole;
};

struct MeKeyBoundDevice {
  QString platform;
  std::optional<QString> name;
  std::optional<QDateTime> lastSeenAt;
  bool isCurrentDevice = false;
};

struct MeKeyActivator {
  QString telegramUserId;
  std::optional<QString> username;
  std::optional<QString> firstName;
};

// One key of the account as GET /me/keys lists it.
struct MeKey {
  QString accessKeyId;
  bool isCurrent = false;
  QString plan;
  QString status;
  QDateTime validUntil;
  std::optional<MeKeyBoundDevice> boundDevice;
  std::optional<QString> linkKind;
  std::optional<MeKeyActivator> activator;
  std::optional<QString> code;
};

// GET /me/access-key: the current session's key.
struct MeAccessKey {
  QString id;
  std::optional<QString> code;
  QString plan;
  QString status;
  QDateTime validUntil;
  std::optional<QString> purchasedByTelegramId;
};

// One entry of GET /me/sessions.
struct UserSession {
  QString platform;
  std::optional<QString> name;
  std::optional<QDateTime> lastSeenAt;
};

Result<ProfileReady> parseProfileReady(const QJsonObject& json);
Result<MeKey> parseMeKey(const QJsonObject& json);
Result<MeAccessKey> parseMeAccessKey(const QJsonObject& json);  // the object under "access_key"
Result<UserSession> parseUserSession(const QJsonObject& json);
// {"items": [...]}; a missing "items" is an empty list.
Result<QList<MeKey>> parseMeKeys(const QJsonObject& json);
Result<QList<UserSession>> parseUserSessions(const QJsonObject& json);

}  // namespace qor::api
