#include "core/redeem/redeem_response.h"

#include <QtCore/QJsonDocument>

#include "core/api/json_fields.h"

namespace qor::redeem {
namespace {

// Ids the service may send as numbers or texts; taken in their text form.
std::optional<QString> anyAsText(const QJsonObject& json, const char* name) {
  const QJsonValue v = json.value(QLatin1String(name));
  if (v.isUndefined() || v.isNull()) return std::nullopt;
  if (v.isString()) return v.toString();
  if (v.isDouble()) {
    const double d = v.toDouble();
    if (d == static_cast<double>(static_cast<qint64>(d))) return QString::number(static_cast<qint64>(d));
    return QString::number(d);
  }
  if (v.isBool()) return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
  return QString::fromUtf8(QJsonDocument::fromVariant(v.toVariant()).toJson(QJsonDocument::Compact));
}

}  // namespace

Result<RedeemResponse> parseRedeemResponse(const QJsonObject& json, bool deviceRoute) {
  QJsonObject body = json;
  if (deviceRoute) {
    const QJsonValue deviceToken = json.value(QLatin1String("device_token"));
    if (deviceToken.isString() && !deviceToken.toString().isEmpty()) {
      body.insert(QStringLiteral("session_token"), deviceToken);
    }
  }
  api::JsonFields f(body, "redeem answer");
  RedeemResponse out;
  out.sessionToken = f.text("session_token");
  out.refreshToken = f.optionalText("refresh_token");
  f.optionalTime("access_expires_at");
  out.telegramUserId = anyAsText(body, "telegram_user_id");
  out.userId = f.optionalText("user_id");
  const QJsonValue key = body.value(QLatin1String("access_key"));
  const QJsonValue device = body.value(QLatin1String("device"));
  if (auto e = f.error()) return *e;
  if (!key.isObject()) return Error("redeem answer: \"access_key\" is not an object");
  if (!device.isObject()) return Error("redeem answer: \"device\" is not an object");

  api::JsonFields k(key.toObject(), "redeemed key");
  out.accessKey.id = k.text("id");
  out.accessKey.plan = k.text("plan");
  out.accessKey.validUntil = k.time("valid_until");
  out.accessKey.status = k.text("status");
  out.accessKey.purchasedByTelegramId = anyAsText(key.toObject(), "purchased_by_telegram_id");
  if (auto e = k.error()) return *e;

  api::JsonFields d(device.toObject(), "redeemed device");
  out.deviceId = d.text("id");
  d.text("fingerprint");
  d.text("platform");
  d.time("created_at");
  return api::finish(d, out);
}

}  // namespace qor::redeem
