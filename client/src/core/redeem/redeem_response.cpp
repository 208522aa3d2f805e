/*
 * Reads a redeem answer with one JsonFields reader per object level: the top level, then
 * "access_key", then "device". Each level returns the first error its reader recorded before the
 * next level is read. Some fields are read only so that their reader checks them, and their values
 * are dropped: access_expires_at, the device's fingerprint, platform and created_at.
 */
#include "core/redeem/redeem_response.h"

#include "core/api/json_fields.h"

namespace qor::redeem {

Result<RedeemResponse> parseRedeemResponse(const QJsonObject& json, bool deviceRoute) {
  QJsonObject body = json;
  if (deviceRoute) {
    const QJsonValue deviceToken = json.value(QLatin1String("device_token"));
    // An empty or non-text device_token leaves the body's own session_token in place; on the other
    // route device_token is never looked at.
    if (deviceToken.isString() && !deviceToken.toString().isEmpty()) {
      body.insert(QStringLiteral("session_token"), deviceToken);
    }
  }
  api::JsonFields f(body, "redeem answer");
  RedeemResponse out;
  out.sessionToken = f.text("session_token");
  out.refreshToken = f.optionalText("refresh_token");
  f.optionalTime("access_expires_at");
  out.telegramUserId = f.optionalAnyAsText("telegram_user_id");
  out.userId = f.optionalAnyAsText("user_id");
  const QJsonValue key = body.value(QLatin1String("access_key"));
  const QJsonValue device = body.value(QLatin1String("device"));
  // Errors in the top-level fields are reported before the shape checks of "access_key" and
  // "device".
  if (auto e = f.error()) return *e;
  if (!key.isObject()) return Error("redeem answer: \"access_key\" is not an object");
  if (!device.isObject()) return Error("redeem answer: \"device\" is not an object");

  api::JsonFields k(key.toObject(), "redeemed key");
  out.accessKey.id = k.text("id");
  out.accessKey.plan = k.text("plan");
  out.accessKey.validUntil = k.time("valid_until");
  out.accessKey.status = k.text("status");
  out.accessKey.purchasedByTelegramId = k.optionalAnyAsText("purchased_by_telegram_id");
  if (auto e = k.error()) return *e;

  api::JsonFields d(device.toObject(), "redeemed device");
  out.deviceId = d.text("id");
  d.text("fingerprint");
  d.text("platform");
  d.time("created_at");
  return api::finish(d, out);
}

}  // namespace qor::redeem
