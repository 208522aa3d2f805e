/*
 * Builds the device-plane models from their JSON answers. Each parser reads through a JsonFields
 * over its object, nested objects get their own JsonFields whose error is returned at once, and
 * finish combines the outer reader with the built value; parseItems lifts a one-object parser to
 * the {"items": [...]} lists.
 */
#include "core/api/me_models.h"

#include <QtCore/QJsonArray>

#include "core/api/json_fields.h"

namespace qor::api {
namespace {

// Fails the whole list on the first bad entry: for items [ok, 5, ok] the 5 stops the loop and its
// error is returned, with no partial list.
template <class T>
Result<QList<T>> parseItems(const QJsonObject& json, Result<T> (*parseOne)(const QJsonObject&)) {
  QList<T> out;
  const QJsonValue items = json.value(QLatin1String("items"));
  // A null "items" is treated like a missing one and gives an empty list.
  if (items.isUndefined() || items.isNull()) return out;
  if (!items.isArray()) return Error("\"items\" is not a list");
  for (const QJsonValue& item : items.toArray()) {
    if (!item.isObject()) return Error("an item of \"items\" is not an object");
    auto parsed = parseOne(item.toObject());
    if (!parsed) return std::move(parsed).error();
    out.append(std::move(*parsed));
  }
  return out;
}

}  // namespace

Result<ProfileReady> parseProfileReady(const QJsonObject& json) {
  JsonFields f(json, "profile readiness");
  ProfileReady r;
  // "ready" is checked directly instead of through f, so a missing or non-boolean value fails at
  // once, before any other field is read.
  const QJsonValue ready = json.value(QLatin1String("ready"));
  if (!ready.isBool()) return Error("profile readiness: \"ready\" is not a boolean");
  r.ready = ready.toBool();
  r.reason = f.optionalText("reason").value_or(QString());
  r.expectedBundleVersion = f.optionalText("expected_bundle_version").value_or(QString());
  r.agentAlive = f.flag("agent_alive", false);
  // Without a gateway object both gateway strings stay empty.
  if (auto gateway = f.optionalObject("gateway")) {
    JsonFields g(*gateway, "profile readiness gateway");
    r.gatewayName = g.optionalText("name").value_or(QString());
    r.gatewayRole = g.optionalText("role").value_or(QString());
    if (auto e = g.error()) return *e;
  }
  return finish(f, r);
}

Result<MeKey> parseMeKey(const QJsonObject& json) {
  JsonFields f(json, "key");
  MeKey k;
  k.accessKeyId = f.text("access_key_id");
  k.isCurrent = f.flag("is_current", false);
  k.plan = f.text("plan");
  k.status = f.text("status");
  k.validUntil = f.time("valid_until");
  k.linkKind = f.optionalText("link_kind");
  k.code = f.optionalText("code");
  (void)f.optionalAnyAsText("bound_device_id");
  (void)f.optionalTime("linked_at");
  (void)f.optionalText("visibility_source");
  // The three reads above keep no value but still go through f, so whatever f records for them
  // reaches finish.
  if (auto device = f.optionalObject("bound_device")) {
    JsonFields d(*device, "key bound_device");
    MeKeyBoundDevice b;
    b.platform = d.text("platform");
    b.name = d.optionalText("name");
    b.lastSeenAt = d.optionalTime("last_seen_at");
    b.isCurrentDevice = d.flag("is_current_device", false);
    (void)d.optionalAnyAsText("device_id");
    (void)d.optionalText("fingerprint_prefix");
    // The nested error returns before the optional is set, so a bad bound_device fails the whole
    // key instead of being dropped.
    if (auto e = d.error()) return *e;
    k.boundDevice = b;
  }
  if (auto activator = f.optionalObject("activator")) {
    JsonFields a(*activator, "key activator");
    MeKeyActivator act;
    act.telegramUserId = a.anyAsText("telegram_user_id");
    act.username = a.optionalText("username");
    act.firstName = a.optionalText("first_name");
    if (auto e = a.error()) return *e;
    k.activator = act;
  }
  return finish(f, k);
}

Result<MeAccessKey> parseMeAccessKey(const QJsonObject& json) {
  JsonFields f(json, "access key");
  MeAccessKey k;
  k.id = f.text("id");
  k.code = f.optionalText("code");
  k.plan = f.text("plan");
  k.status = f.text("status");
  k.validUntil = f.time("valid_until");
  k.purchasedByTelegramId = f.optionalAnyAsText("purchased_by_telegram_id");
  (void)f.optionalAnyAsText("bound_device_id");
  // Only the platform is read here and it is not kept; the object matters only through d's error.
  if (auto device = f.optionalObject("device")) {
    JsonFields d(*device, "access key device");
    (void)d.optionalText("platform");
    if (auto e = d.error()) return *e;
  }
  return finish(f, k);
}

Result<UserSession> parseUserSession(const QJsonObject& json) {
  JsonFields f(json, "session");
  UserSession s;
  s.platform = f.text("platform");
  s.name = f.optionalText("name");
  s.lastSeenAt = f.optionalTime("last_seen_at");
  (void)f.text("id");
  (void)f.text("status");
  (void)f.time("created_at");
  // id, status and created_at above are read through f but not stored.
  return finish(f, s);
}

Result<QList<MeKey>> parseMeKeys(const QJsonObject& json) { return parseItems<MeKey>(json, parseMeKey); }

Result<QList<UserSession>> parseUserSessions(const QJsonObject& json) {
  return parseItems<UserSession>(json, parseUserSession);
}

}  // namespace qor::api
