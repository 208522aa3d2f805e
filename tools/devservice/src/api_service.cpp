#include "api_service.h"

#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <cstdio>

namespace qor::devservice {
using nlohmann::json;

namespace {

std::string headerOrEmpty(const HttpRequest& request, std::string_view name) {
  const std::string* value = request.header(name);
  // The value is copied into the result, so the caller does not depend on the request's header
  // storage.
  return value == nullptr ? std::string() : *value;
}

}  // namespace

std::string bearer(const HttpRequest& request) {
  std::string value = headerOrEmpty(request, "Authorization");
  const std::string prefix = "Bearer ";
  // rfind(prefix, 0) is a prefix test, and it is case-sensitive: "Bearer abc" gives "abc", while
  // "bearer abc" or a bare token gives "".
  return value.rfind(prefix, 0) == 0 ? value.substr(prefix.size()) : std::string();
}

HttpResponse unauthorized(AuthFailure why) {
  switch (why) {
    case AuthFailure::expired: return jsonAnswer(401, {{"error", "unauthorized"}, {"code", "token_expired"}});
    case AuthFailure::familyRevoked:
      return jsonAnswer(401, {{"error", "unauthorized"}, {"code", "family_revoked"}});
    // A revoked session is the only case whose "error" field is something other than
    // "unauthorized".
    case AuthFailure::revoked: return jsonAnswer(401, {{"error", "session_revoked"}, {"code", "session_revoked"}});
    // missing, unknown and none all get the plain refusal without a "code" field.
    default: return jsonAnswer(401, {{"error", "unauthorized"}});
  }
}

std::string ApiService::dateHeader() const {
  return formatHttpDate(std::chrono::system_clock::now() + clockOffset_);
}

asio::awaitable<Reply> ApiService::handle(const HttpRequest& request) {
  // Control requests are neither recorded nor scripted, so a test can steer the service without
  // its own calls showing up in /_control/requests or using up a script.
  bool isControl = request.path.rfind("/_control/", 0) == 0;
  if (!isControl) {
    requests_.push_back({request.method, request.path, request.target,
                         headerOrEmpty(request, "Authorization"),
                         headerOrEmpty(request, "X-Device-Fingerprint"), request.body});
  }
  std::optional<ScriptedAnswer> scripted;
  if (!isControl) scripted = scripts_.take(request.method, request.path);
  Reply reply;
  if (scripted && scripted->delay.count() > 0) {
    asio::steady_timer timer(executor_, scripted->delay);
    std::error_code ec;
    // redirect_error puts a failed or cancelled wait into ec instead of throwing, so the scripted
    // answer is still sent.
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
  // A passthrough script only adds its delay; the request then falls through to the normal
  // handling.
  if (scripted && scripted->passthrough) scripted.reset();
  if (scripted) {
    reply.dropConnection = scripted->dropConnection;
    reply.response.status = scripted->status;
    reply.response.headers = scripted->headers;
    reply.response.body = scripted->body;
  } else if (ReleaseFeed::handles(request)) {
    StreamingReply release = releases_.handle(request);
    reply.response = std::move(release.response);
    reply.stream = std::move(release.stream);
  } else {
    reply.response = co_await route(request);
  }
  // One line per request for whoever runs the service; no header values, so no tokens.
  std::fprintf(stderr, "%s %s -> %d%s\n", request.method.c_str(), request.path.c_str(),
               reply.response.status, scripted ? " (scripted)" : "");
  co_return reply;
}

asio::awaitable<HttpResponse> ApiService::route(const HttpRequest& request) {
  // The order matters: keyRoutes runs before the control prefix check, and a group earlier in the
  // chain shadows any later one that would also answer the same path.
  if (auto answer = keyRoutes(request)) co_return std::move(*answer);
  if (request.path.rfind("/_control/", 0) == 0) co_return control(request);
  if (auto answer = healthRoute(request)) co_return std::move(*answer);
  if (auto answer = signinRoute(request)) co_return std::move(*answer);
  if (request.path == "/auth/refresh") {
    if (request.method != "POST") co_return jsonAnswer(405, {{"error", "method_not_allowed"}});
    co_return refresh(request);
  }
  if (auto answer = sessionRoute(request)) co_return std::move(*answer);
  if (auto answer = redeemRoute(request)) co_return std::move(*answer);
  if (auto answer = vpnRoute(request)) co_return std::move(*answer);
  if (request.path.rfind("/me/", 0) == 0) {
    AuthFailure why = AuthFailure::none;
    // Every /me/ route needs a current device-plane access token; an account-plane token is
    // refused here.
    const Session* session = store_.authenticate(bearer(request), TokenPlane::device, why);
    if (session == nullptr) co_return unauthorized(why);
    co_return co_await me(request, *session);
  }
  co_return jsonAnswer(404, {{"error", "not_found"}});
}

HttpResponse ApiService::refresh(const HttpRequest& request) {
  // Parsing with exceptions turned off gives a discarded value for invalid JSON, which fails
  // is_object and becomes a 400.
  json body = json::parse(request.body, nullptr, false);
  if (!body.is_object() || !body.contains("refresh_token") || !body["refresh_token"].is_string()) {
    return jsonAnswer(400, {{"error", "invalid_request"}});
  }
  std::string fingerprint = body.value("device_fingerprint", json("")).is_string()
                                ? body.value("device_fingerprint", std::string())
                                : std::string();
  RefreshAnswer answer = store_.refresh(body["refresh_token"].get<std::string>(), fingerprint);
  if (answer.session == nullptr) {
    json refusal = {{"error", answer.error}};
    if (!answer.code.empty()) refusal["code"] = answer.code;
    return jsonAnswer(answer.status, refusal);
  }
  const Session& s = *answer.session;
  // An account-plane answer dereferences the session's account pair, which relies on the store
  // answering account-plane refreshes only for sessions that have one.
  const TokenPair& pair = answer.plane == TokenPlane::device ? s.device : *s.account;
  json out = {{"access_token", pair.access},
              {"refresh_token", pair.refresh},
              {"token_type", "Bearer"},
              {"expires_in", 900},
              {"session_id", s.id}};
  // Only device-plane answers carry the current key id, and a Telegram user id only when the
  // account has one; an OAuth account leaves it out.
  if (answer.plane == TokenPlane::device) {
    out["current_access_key_id"] = s.accessKeyId;
    if (const Account* account = store_.account(s.accountId); account && !account->telegramUserId.empty()) {
      out["telegram_user_id"] = account->telegramUserId;
    }
  }
  return jsonAnswer(200, out);
}

void ApiService::wakeLongPolls() {
  // Cancelling each timer ends a waiting long poll early, so it can answer with the current state.
  for (auto& timer : longPolls_) timer->cancel();
}

}  // namespace qor::devservice
