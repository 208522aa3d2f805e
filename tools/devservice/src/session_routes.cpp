// The endpoints that end or reshape a session: server logout, detaching the account,
// the account-plane logout, the move to the device token plane, and the diagnostics
// inbox that boot and crash reports are posted to.
#include "api_service.h"

namespace qor::devservice {
using nlohmann::json;

namespace {

std::string headerValue(const HttpRequest& request, std::string_view name) {
  const std::string* value = request.header(name);
  return value == nullptr ? std::string() : *value;
}

}  // namespace

std::optional<HttpResponse> ApiService::sessionRoute(const HttpRequest& request) {
  const std::string& p = request.path;
  const bool post = request.method == "POST";
  if (p == "/me/diagnostics" && post) {
    // Reports come from a client that may have no session at all (a failed start), so
    // the inbox takes them with or without a bearer token.
    json body = json::parse(request.body, nullptr, false);
    if (!body.is_object()) return jsonAnswer(400, {{"error", "invalid_request"}});
    diagnostics_.push_back({{"body", std::move(body)},
                            {"fingerprint", headerValue(request, "X-Device-Fingerprint")},
                            {"authorization", headerValue(request, "Authorization")}});
    return jsonAnswer(202, {{"accepted", true}});
  }

  const bool devicePlane = p == "/me/logout" || p == "/me/session/detach-account" || p == "/v2/migrate";
  const bool accountPlane = p == "/v2/account/logout";
  if (!devicePlane && !accountPlane) return std::nullopt;
  if (!post) return jsonAnswer(405, {{"error", "method_not_allowed"}});

  AuthFailure why = AuthFailure::none;
  const Session* session =
      store_.authenticate(bearer(request), accountPlane ? TokenPlane::account : TokenPlane::device, why);
  if (session == nullptr) return unauthorized(why);
  const std::string sessionId = session->id;

  if (p == "/me/logout") {
    store_.logout(sessionId);
    return jsonAnswer(200, {{"ok", true}});
  }
  if (p == "/v2/account/logout") {
    store_.accountLogout(sessionId);
    return jsonAnswer(200, {{"ok", true}});
  }
  if (p == "/me/session/detach-account") {
    if (session->accountId.empty()) return jsonAnswer(403, {{"reason", "no_account_linked"}});
    const std::string deviceId = session->deviceId;
    const std::string keyId = session->accessKeyId;
    std::optional<TokenPair> tokens = store_.detachAccount(sessionId);
    if (!tokens) return jsonAnswer(200, {{"has_key", false}});
    return jsonAnswer(200, {{"has_key", true},
                            {"access_token", tokens->access},
                            {"refresh_token", tokens->refresh},
                            {"device_id", deviceId},
                            {"current_access_key_id", keyId}});
  }
  // "/v2/migrate"
  std::optional<AccountStore::Migration> moved = store_.migrate(sessionId);
  if (!moved) return jsonAnswer(404, {{"error", "not_found"}});
  json out = {{"device", {{"device_token", moved->device.access}, {"refresh_token", moved->device.refresh}}}};
  if (moved->account) {
    out["account"] = {{"account_token", moved->account->access}, {"refresh_token", moved->account->refresh}};
  }
  return jsonAnswer(200, out);
}

// GET: every report received, in order (body, "X-Device-Fingerprint", "Authorization");
// DELETE: forget them.
HttpResponse ApiService::controlDiagnostics(const HttpRequest& request) {
  if (request.method == "DELETE") {
    diagnostics_.clear();
    return jsonAnswer(200, {{"ok", true}});
  }
  if (request.method != "GET") return jsonAnswer(405, {{"error", "method_not_allowed"}});
  json reports = json::array();
  json received = json::array();
  for (const json& entry : diagnostics_) {
    reports.push_back(entry["body"]);
    received.push_back(entry);
  }
  return jsonAnswer(200, {{"reports", reports}, {"received", received}});
}

}  // namespace qor::devservice
