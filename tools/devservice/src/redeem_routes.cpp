// Key redeem on both routes, device enrolment, the profile's readiness after an
// enrolment, and the key switch; with their controls:
//   POST /_control/redeem/keys         {"code", "status", "plan", "valid_until",
//                                       "buyer_telegram_id", "bound_fingerprint"}
//                                      a key waiting to be redeemed
//   POST /_control/redeem/device-route {"enabled": false} answers the device route with a
//                                      bare 404, as a server without it does
//   POST /_control/redeem/ready-delay  {"ms": N} time from enrolment until ready
// Every error answer the client maps can also be scripted on these paths with
// /_control/script (status, body, "retry-after" header, dropped connection).
#include "api_service.h"

namespace qor::devservice {
using nlohmann::json;

namespace {

// Missing or non-string members read as empty strings.
std::string text(const json& body, const char* key) {
  auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Exceptions are off, so bad JSON yields a discarded value that fails every is_object check below.
json parsed(const HttpRequest& request) { return json::parse(request.body, nullptr, false); }

}  // namespace

std::optional<HttpResponse> ApiService::redeemRoute(const HttpRequest& request) {
  const std::string& p = request.path;
  const bool legacy = p == "/access-keys/redeem";
  const bool device = p == "/v2/device/redeem";
  if (legacy || device) {
    // The disabled device route is checked before the method, so every method gets the bare 404.
    if (device && !store_.deviceRedeemRoute) return jsonAnswer(404, {{"detail", "Not Found"}});
    if (request.method != "POST") return jsonAnswer(405, {{"error", "method_not_allowed"}});
    json body = parsed(request);
    // Only code must be a string; other fields such as device_fingerprint may be absent and reach
    // the store as empty strings.
    if (!body.is_object() || !body.contains("code") || !body["code"].is_string()) {
      return jsonAnswer(400, {{"error", "invalid_request"}});
    }
    // The legacy route lets a signed-in device bring its session along; the device route
    // stands alone.
    const Session* caller = nullptr;
    // A legacy call whose bearer fails to authenticate is not refused: caller stays null, and the
    // redeem goes ahead as if no token had been sent.
    if (legacy && !bearer(request).empty()) {
      AuthFailure why = AuthFailure::none;
      caller = store_.authenticate(bearer(request), TokenPlane::device, why);
    }
    AccountStore::RedeemOutcome out = store_.redeem(text(body, "code"), text(body, "device_fingerprint"), caller);
    // A refusal carries the store's status and only the error and reason fields it set, so the
    // body may be an empty object.
    if (out.session == nullptr) {
      json refusal = json::object();
      if (!out.error.empty()) refusal["error"] = out.error;
      if (!out.reason.empty()) refusal["reason"] = out.reason;
      return jsonAnswer(out.status, refusal);
    }
    const AccessKey& k = *out.key;
    json key = {{"id", k.id}, {"plan", k.plan}, {"valid_until", k.validUntil}, {"status", k.status}};
    if (!k.purchasedByTelegramId.empty()) key["purchased_by_telegram_id"] = k.purchasedByTelegramId;
    json answer = {{"refresh_token", out.session->device.refresh},
                   {"access_expires_at", isoNow(900)},
                   {"access_key", key},
                   {"device",
                    {{"id", out.device->id},
                     {"fingerprint", out.device->fingerprint},
                     {"platform", text(body, "platform").empty() ? "windows" : text(body, "platform")},
                     {"created_at", isoNow()}}}};
    // The token's field name is the one difference in shape between the two routes: device_token
    // on the device route, session_token on the legacy one.
    answer[device ? "device_token" : "session_token"] = out.session->device.access;
    // The answer gets telegram_user_id when the account has one, and the account's own user_id
    // otherwise. It gets neither when the account is not found.
    if (const Account* a = store_.account(k.accountId)) {
      if (!a->telegramUserId.empty()) {
        answer["telegram_user_id"] = a->telegramUserId;
      } else {
        answer["user_id"] = a->id;
      }
    }
    return jsonAnswer(200, answer);
  }

  const bool enroll = p == "/me/devices/me/enroll";
  const bool switchKey = p == "/me/session/switch-key";
  const bool ready = p == "/me/profile/ready" && request.method == "GET";
  // Other paths return nothing, so later routes can answer them.
  if (!enroll && !switchKey && !ready) return std::nullopt;
  AuthFailure why = AuthFailure::none;
  const Session* session = store_.authenticate(bearer(request), TokenPlane::device, why);
  if (session == nullptr) return unauthorized(why);
  // The id is kept as a copy, and the store calls below take this id rather than the session.
  const std::string sessionId = session->id;

  if (ready) {
    // Sessions that have their profile answer as the long poll does; a fresh enrolment
    // answers "not ready" at once until its provisioning time has passed.
    auto reason = store_.notReadyReason(sessionId);
    // No reason means the session is ready. Nothing is returned here, so later routing answers the
    // request.
    if (!reason) return std::nullopt;
    return jsonAnswer(200, {{"ready", false},
                            {"reason", *reason},
                            {"expected_bundle_version", store_.bundleVersion()},
                            {"agent_alive", true}});
  }
  // This check comes after authentication, so a GET to enroll without a valid token gets 401
  // rather than 405.
  if (request.method != "POST") return jsonAnswer(405, {{"error", "method_not_allowed"}});
  if (enroll) {
    const AccessKey* k = store_.key(session->accessKeyId);
    if (k == nullptr) return jsonAnswer(403, {{"reason", "no_current_access_key"}});
    // A key that is not active answers 410 with its own status as the reason, e.g. {"reason":
    // "revoked"} when that is the key's status.
    if (k->status != "active") return jsonAnswer(410, {{"reason", k->status}});
    // The enrolment is recorded before answering. The credential and gateway fields repeat the
    // same literal values the profile uses.
    store_.enroll(sessionId);
    return jsonAnswer(200, {{"credential",
                             {{"id", "cred-" + sessionId},
                              {"device_id", session->deviceId},
                              {"vless_uuid", "3f1c2a8e-5b7d-4e9a-9c61-0a2b4c6d8e0f"},
                              {"reality_short_id", "0123abcd"},
                              {"valid_until", k->validUntil},
                              {"issued_at", isoNow()}}},
                            {"gateway",
                             {{"id", "gw-1"},
                              {"name", "Frankfurt 1"},
                              {"role", "primary"},
                              {"public_endpoint", "127.0.0.1"},
                              {"listen_port", 8443},
                              {"reality_public_key", "pZ3zq4bJ0e6rQ0m0yJq9mTn2cC8v5w1xHk7sLd3fGa4"},
                              {"reality_target_sni", "www.example.com"}}}});
  }
  // switch-key
  json body = parsed(request);
  // A missing, empty or non-string access_key_id gets 400.
  if (!body.is_object() || text(body, "access_key_id").empty()) {
    return jsonAnswer(400, {{"error", "invalid_request"}});
  }
  // deviceId is read before switchKey runs, and the answer uses this copy instead of reading
  // session again.
  const std::string deviceId = session->deviceId;
  AccountStore::SwitchOutcome out = store_.switchKey(sessionId, text(body, "access_key_id"));
  if (out.status != 200) {
    json refusal = json::object();
    if (!out.error.empty()) refusal["error"] = out.error;
    if (!out.reason.empty()) refusal["reason"] = out.reason;
    return jsonAnswer(out.status, refusal);
  }
  // current_access_key_id echoes the requested id, which switchKey has just accepted with status
  // 200.
  return jsonAnswer(200, {{"access_token", out.accessToken},
                          {"current_access_key_id", text(body, "access_key_id")},
                          {"access_expires_at", isoNow(900)},
                          {"device_id", deviceId}});
}

std::optional<HttpResponse> ApiService::redeemControl(const std::string& what, const json& body) {
  // A key added here has no session owner. buyer_telegram_id and bound_fingerprint go to the store
  // as given, or empty when missing.
  if (what == "/redeem/keys") {
    AccountStore::KeySpec spec;
    if (auto v = text(body, "status"); !v.empty()) spec.status = v;
    if (auto v = text(body, "plan"); !v.empty()) spec.plan = v;
    spec.validUntil = text(body, "valid_until");
    spec.code = text(body, "code");
    const AccessKey* k =
        store_.addRedeemableKey(spec, text(body, "buyer_telegram_id"), text(body, "bound_fingerprint"));
    return jsonAnswer(201, {{"access_key_id", k->id}, {"code", k->code}, {"valid_until", k->validUntil}});
  }
  if (what == "/redeem/device-route") {
    // A missing "enabled" counts as true. A present non-boolean one makes value() throw, and the
    // exception leaves this function.
    store_.deviceRedeemRoute = body.value("enabled", true);
    return jsonAnswer(200, {{"enabled", store_.deviceRedeemRoute}});
  }
  if (what == "/redeem/ready-delay") {
    auto ms = body.find("ms");
    // Missing, fractional, non-numeric and negative values are rejected; {"ms": 1500} sets a delay
    // of 1.5 seconds.
    if (ms == body.end() || !ms->is_number_integer() || ms->get<long long>() < 0) {
      return jsonAnswer(400, {{"error", "ms must be a whole number of milliseconds"}});
    }
    store_.readyDelay = std::chrono::milliseconds(ms->get<long long>());
    return jsonAnswer(200, {{"ms", store_.readyDelay.count()}});
  }
  // Unknown redeem controls return nothing, so the caller can look for another handler.
  return std::nullopt;
}

}  // namespace qor::devservice
