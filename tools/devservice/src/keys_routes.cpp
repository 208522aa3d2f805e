// Keys and account data: the key lists of both token planes, the current key, account
// deletion on both planes, and the test controls that change a key behind the client's
// back (expired, revoked, gone) or add keys to an account.
#include "api_service.h"

namespace qor::devservice {
using nlohmann::json;

namespace {

// Reads a string member and gives an empty string when it is missing or not a string, so callers
// treat both cases as absent.
std::string text(const json& body, const char* key) {
  auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// rfind from position 0 can only match at the start, which makes this a prefix test.
bool starts(const std::string& path, const char* prefix) { return path.rfind(prefix, 0) == 0; }

}  // namespace

std::optional<HttpResponse> ApiService::keyRoutes(const HttpRequest& request) {
  const std::string& p = request.path;
  // This is a prefix match, and the rest of the path picks the control: "" adds a key, while
  // "/expire", "/revoke" and "/gone" act on one. Any other rest gets a 404 from keyControl.
  if (starts(p, "/_control/keys")) {
    if (request.method != "POST") return jsonAnswer(405, {{"error", "method_not_allowed"}});
    // Parsing with exceptions off turns bad JSON into a discarded value, which fails the object
    // check below; an empty body counts as {}.
    json body = request.body.empty() ? json::object() : json::parse(request.body, nullptr, false);
    if (!body.is_object()) return jsonAnswer(400, {{"error", "body must be a JSON object"}});
    return keyControl(p.substr(std::string("/_control/keys").size()), body);
  }

  const bool deviceCall = (p == "/me/keys" || p == "/me/access-key") && request.method == "GET";
  const bool deviceDelete = p == "/me/account" && request.method == "DELETE";
  const bool accountCall = (p == "/v2/account/keys" && request.method == "GET") ||
                           (p == "/v2/account" && request.method == "DELETE");
  // Anything else returns nothing, so the caller can try its other routes.
  if (!deviceCall && !deviceDelete && !accountCall) return std::nullopt;

  AuthFailure why = AuthFailure::none;
  // The /v2 paths are checked against the account-plane token and the /me paths against the
  // device-plane token.
  const TokenPlane plane = accountCall ? TokenPlane::account : TokenPlane::device;
  const Session* session = store_.authenticate(bearer(request), plane, why);
  if (session == nullptr) return unauthorized(why);
  if (p == "/me/keys") return keys(*session);
  if (p == "/me/access-key") return accessKey(*session);
  if (p == "/v2/account/keys") return accountKeys(*session);
  // Only the two DELETE routes reach this point, since the three GET paths returned above; both
  // delete the account of the session.
  store_.deleteAccountOf(*session);
  return jsonAnswer(200, {{"deleted", true}});
}

// Builds one list entry. bound_device is added only when the key's bound device exists, and
// activator only when the key's account has a Telegram user id. fingerprint_prefix keeps at most
// the first 8 characters.
json ApiService::keyItem(const AccessKey& k, const Session& session) const {
  json item = {{"access_key_id", k.id},       {"is_current", k.id == session.accessKeyId},
               {"plan", k.plan},              {"status", k.status},
               {"valid_until", k.validUntil}, {"link_kind", k.linkKind},
               {"code", k.code},              {"linked_at", k.linkedAt},
               {"visibility_source", "account"}};
  if (const Device* d = store_.device(k.boundDeviceId)) {
    item["bound_device_id"] = d->id;
    item["bound_device"] = {{"device_id", d->id},
                            {"platform", d->platform},
                            {"name", d->name},
                            {"last_seen_at", d->lastSeenAt},
                            {"is_current_device", d->id == session.deviceId},
                            {"fingerprint_prefix", d->fingerprint.substr(0, 8)}};
  }
  if (const Account* a = store_.account(k.accountId); a && !a->telegramUserId.empty()) {
    item["activator"] = {{"telegram_user_id", a->telegramUserId},
                         {"username", a->telegramUsername},
                         {"first_name", a->firstName}};
  }
  return item;
}

// Both key lists share keyItem and differ only in the store query that picks the keys.
HttpResponse ApiService::keys(const Session& session) const {
  json items = json::array();
  for (const AccessKey* k : store_.deviceKeysOf(session)) items.push_back(keyItem(*k, session));
  return jsonAnswer(200, {{"items", items}});
}

HttpResponse ApiService::accountKeys(const Session& session) const {
  json items = json::array();
  for (const AccessKey* k : store_.accountKeysOf(session)) items.push_back(keyItem(*k, session));
  return jsonAnswer(200, {{"items", items}});
}

HttpResponse ApiService::accessKey(const Session& session) const {
  const AccessKey* k = store_.key(session.accessKeyId);
  if (k == nullptr) {
    // A session that never had a key has none "current"; one whose key was deleted on
    // the server meets a key that is gone for good.
    if (session.accessKeyId.empty()) return jsonAnswer(403, {{"reason", "no_current_access_key"}});
    return jsonAnswer(410, {{"reason", "key_gone"}});
  }
  json key = {{"id", k->id},           {"code", k->code},
              {"plan", k->plan},       {"status", k->status},
              {"valid_until", k->validUntil}, {"bound_device_id", k->boundDeviceId}};
  // Optional fields are left out rather than sent empty: the buyer id when there is none, and the
  // device platform when the bound device is not in the store.
  if (!k->purchasedByTelegramId.empty()) key["purchased_by_telegram_id"] = k->purchasedByTelegramId;
  if (const Device* d = store_.device(k->boundDeviceId)) key["device"] = {{"platform", d->platform}};
  return jsonAnswer(200, {{"access_key", key}});
}

// POST /_control/keys                {"token", "status", "plan", "valid_until", "code",
//                                     "bound_to": "this" | "other" | "none"}
// POST /_control/keys/expire|revoke|gone  {"access_key_id"}
HttpResponse ApiService::keyControl(const std::string& what, const json& body) {
  // An empty control adds a key to the account of whichever device session holds the given token.
  // A token that does not authenticate gets 404, not 401.
  if (what.empty()) {
    AuthFailure why = AuthFailure::none;
    const Session* owner = store_.authenticate(text(body, "token"), TokenPlane::device, why);
    if (owner == nullptr) return jsonAnswer(404, {{"error", "no session holds that token"}});
    AccountStore::KeySpec spec;
    // An empty status or plan keeps the KeySpec default, while an empty valid_until or code is
    // passed on as empty.
    if (auto v = text(body, "status"); !v.empty()) spec.status = v;
    if (auto v = text(body, "plan"); !v.empty()) spec.plan = v;
    spec.validUntil = text(body, "valid_until");
    spec.code = text(body, "code");
    const std::string bound = text(body, "bound_to");
    // Any bound_to other than "this" or "other", a missing one included, leaves the key unbound.
    spec.boundTo = bound == "this"    ? AccountStore::BoundTo::thisDevice
                   : bound == "other" ? AccountStore::BoundTo::otherDevice
                                      : AccountStore::BoundTo::none;
    const AccessKey* key = store_.addKey(*owner, spec);
    return jsonAnswer(201, {{"access_key_id", key->id}, {"code", key->code}, {"valid_until", key->validUntil}});
  }
  // A missing access_key_id becomes an empty id for the store. A false result from the store
  // answers 404 with "ok": false.
  const std::string keyId = text(body, "access_key_id");
  bool ok = false;
  if (what == "/expire") {
    ok = store_.expireKey(keyId);
  } else if (what == "/revoke") {
    ok = store_.revokeKey(keyId);
  } else if (what == "/gone") {
    ok = store_.removeKey(keyId);
  } else {
    return jsonAnswer(404, {{"error", "no such control"}});
  }
  return jsonAnswer(ok ? 200 : 404, {{"ok", ok}});
}

}  // namespace qor::devservice
