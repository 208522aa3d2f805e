/*
 * Parses the enrolment and switch-key answers with `JsonFields`. Every required member is read, so
 * a missing or mistyped one fails the parse, but only the few values the structs hold are kept.
 */
#include "core/api/key_session_models.h"

#include "core/api/json_fields.h"

namespace qor::api {
namespace {

Result<QJsonObject> member(const QJsonObject& json, const char* name, const char* what) {
  const QJsonValue value = json.value(QLatin1String(name));
  // A missing or non-object member fails with a message in the same form as the `JsonFields`
  // errors.
  if (!value.isObject()) return Error(std::string(what) + ": \"" + name + "\" is not an object");
  return value.toObject();
}

}  // namespace

Result<EnrollResponse> parseEnrollResponse(const QJsonObject& json) {
  auto credential = member(json, "credential", "enrolment");
  if (!credential) return credential.error();
  auto gateway = member(json, "gateway", "enrolment");
  if (!gateway) return gateway.error();

  JsonFields c(*credential, "credential");
  c.text("id");
  EnrollResponse out;
  out.credentialDeviceId = c.text("device_id");
  c.text("vless_uuid");
  c.text("reality_short_id");
  c.time("valid_until");
  c.time("issued_at");
  // Credential errors are returned before the gateway is read.
  if (auto e = c.error()) return *e;

  JsonFields g(*gateway, "gateway");
  out.gatewayId = g.text("id");
  g.text("name");
  g.text("role");
  g.text("public_endpoint");
  // `optionalInteger` records no error for an absent member, so absence of this required port is
  // reported here; a wrong type is left to `g`'s own error.
  if (!g.optionalInteger("listen_port") && !g.error()) return Error("gateway: \"listen_port\" is missing");
  g.text("reality_public_key");
  g.text("reality_target_sni");
  return finish(g, out);
}

Result<SwitchKeyResult> parseSwitchKeyResult(const QJsonObject& json) {
  JsonFields f(json, "switch-key answer");
  SwitchKeyResult out;
  out.accessToken = f.text("access_token");
  out.currentAccessKeyId = f.text("current_access_key_id");
  f.time("access_expires_at");
  f.text("device_id");
  return finish(f, out);
}

}  // namespace qor::api
