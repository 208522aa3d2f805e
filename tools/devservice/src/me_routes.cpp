// The device-plane account endpoints under "/me/".
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>

#include "api_service.h"

namespace qor::devservice {
using nlohmann::json;

namespace {

// Carries the same 403 reason that accessKey gives for a session without a key.
HttpResponse noCurrentKey() { return jsonAnswer(403, {{"reason", "no_current_access_key"}}); }

}  // namespace

asio::awaitable<HttpResponse> ApiService::me(const HttpRequest& request, const Session& session) {
  const std::string& p = request.path;
  // The method is checked before the path, so a POST to an unknown /me path gets 405 rather than
  // 404.
  if (request.method != "GET") co_return jsonAnswer(405, {{"error", "method_not_allowed"}});
  if (p == "/me/profile") co_return profile(session);
  // This is the only asynchronous branch; it may hold the answer as a long poll.
  if (p == "/me/profile/ready") co_return co_await profileReady(request);
  if (p == "/me/keys") co_return keys(session);
  if (p == "/me/access-key") co_return accessKey(session);
  if (p == "/me/sessions") co_return sessions(session);
  co_return jsonAnswer(404, {{"error", "not_found"}});
}

HttpResponse ApiService::profile(const Session& session) const {
  const AccessKey* key = store_.key(session.accessKeyId);
  if (key == nullptr) return noCurrentKey();
  // A key that exists but whose status is anything but "active" gets 403 no_active_credential,
  // which differs from the answer for having no key.
  if (key->status != "active") return jsonAnswer(403, {{"reason", "no_active_credential"}});
  // A sing-box profile shaped like the gateways' own; the address is loopback so that
  // nothing built from it can reach beyond this machine.
  json outbound = {
      {"type", "vless"},
      {"tag", "proxy"},
      {"server", "127.0.0.1"},
      {"server_port", 8443},
      {"uuid", "3f1c2a8e-5b7d-4e9a-9c61-0a2b4c6d8e0f"},
      {"flow", "xtls-rprx-vision"},
      {"tls",
       {{"enabled", true},
        {"server_name", "www.example.com"},
        {"utls", {{"enabled", true}, {"fingerprint", "chrome"}}},
        {"reality", {{"enabled", true}, {"public_key", "pZ3zq4bJ0e6rQ0m0yJq9mTn2cC8v5w1xHk7sLd3fGa4"},
                     {"short_id", "0123abcd"}}}}}};
  // The content is fixed; only the key checks above vary with the session.
  json profileJson = {
      {"log", {{"level", "info"}}},
      {"dns", {{"servers", json::array({{{"tag", "remote"}, {"address", "tls://1.1.1.1"}, {"detour", "proxy"}}})}}},
      {"inbounds", json::array()},
      {"outbounds", json::array({outbound, {{"type", "direct"}, {"tag", "direct"}}, {{"type", "dns"}, {"tag", "dns-out"}}})},
      {"route", {{"final", "proxy"}, {"auto_detect_interface", true}}}};
  return jsonAnswer(200, profileJson);
}

// The expected and applied versions are both the current bundle version, so this body always
// reports ready. Only the timestamps move, taken at different offsets from now through isoNow.
json ApiService::readyBody() const {
  return {{"ready", true},
          {"reason", ""},
          {"expected_bundle_version", store_.bundleVersion()},
          {"applied_bundle_version", store_.bundleVersion()},
          {"applied_at", isoNow(-60)},
          {"last_heartbeat_at", isoNow(-5)},
          {"agent_alive", true},
          {"gateway", {{"id", "gw-1"}, {"name", "Frankfurt 1"}, {"role", "primary"}}}};
}

asio::awaitable<HttpResponse> ApiService::profileReady(const HttpRequest& request) {
  auto since = request.query.find("since");
  auto wait = request.query.find("wait");
  int waitSeconds = 0;
  // A wait that is not a number reads as 0 and skips the hold. Values are clamped, so wait=500
  // holds at most 120 seconds and wait=-3 not at all.
  if (wait != request.query.end()) waitSeconds = std::clamp(std::atoi(wait->second.c_str()), 0, 120);
  // Long poll: hold the answer while the caller already has the current version.
  if (since != request.query.end() && waitSeconds > 0 && since->second == store_.bundleVersion()) {
    auto timer = std::make_shared<asio::steady_timer>(executor_, std::chrono::seconds(waitSeconds));
    // The timer stays listed in longPolls_ for the whole wait so it can be found and cancelled
    // early. The error is ignored, so a cancelled wait and an expired one both fall through to the
    // current body. The entry is removed either way.
    auto entry = longPolls_.insert(longPolls_.end(), timer);
    std::error_code ec;
    co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ec));
    longPolls_.erase(entry);
  }
  co_return jsonAnswer(200, readyBody());
}

HttpResponse ApiService::sessions(const Session& session) const {
  json items = json::array();
  for (const Session* s : store_.sessionsOf(session)) {
    // A session whose device is missing still appears, with platform "windows" and an empty name.
    const Device* d = store_.device(s->deviceId);
    items.push_back({{"id", s->id},
                     {"status", s->status},
                     {"created_at", s->createdAt},
                     {"last_seen_at", s->lastSeenAt},
                     {"platform", d ? d->platform : "windows"},
                     {"name", d ? d->name : ""}});
  }
  return jsonAnswer(200, {{"items", items}});
}

}  // namespace qor::devservice
