/*
 * Parses the detach and migrate answers leniently: a text field of another type counts as absent,
 * and only migrate's device tokens are required.
 */
#include "core/api/session_models.h"

#include <QtCore/QJsonValue>

namespace qor::api {
namespace {

std::optional<QString> text(const QJsonObject& json, const char* name) {
  const QJsonValue value = json.value(QLatin1String(name));
  // A number, null or missing value all give nothing, never a converted text.
  if (!value.isString()) return std::nullopt;
  return value.toString();
}

}  // namespace

DetachAccountResult parseDetachAccountResult(const QJsonObject& json) {
  DetachAccountResult out;
  const QJsonValue hasKey = json.value(QLatin1String("has_key"));
  out.hasKey = hasKey.isBool() && hasKey.toBool();
  out.accessToken = text(json, "access_token");
  out.refreshToken = text(json, "refresh_token");
  out.deviceId = text(json, "device_id");
  out.currentAccessKeyId = text(json, "current_access_key_id");
  return out;
}

std::optional<MigrateResult> parseMigrateResult(const QJsonObject& json) {
  const QJsonValue device = json.value(QLatin1String("device"));
  if (!device.isObject()) return std::nullopt;
  auto deviceToken = text(device.toObject(), "device_token");
  auto deviceRefresh = text(device.toObject(), "refresh_token");
  // Both device tokens are needed; one without the other rejects the whole answer.
  if (!deviceToken || !deviceRefresh) return std::nullopt;
  MigrateResult out{*deviceToken, *deviceRefresh, std::nullopt, std::nullopt};
  const QJsonValue account = json.value(QLatin1String("account"));
  // The account part is optional: a non-object leaves both account tokens empty, and each token is
  // kept or dropped on its own.
  if (account.isObject()) {
    out.accountToken = text(account.toObject(), "account_token");
    out.accountRefreshToken = text(account.toObject(), "refresh_token");
  }
  return out;
}

}  // namespace qor::api
