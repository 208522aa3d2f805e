// The stand-in API: routes a parsed request to the account endpoints, the token
// refresh, or the test control endpoints under "/_control/". Runs on one asio thread,
// so its state needs no locks; long polls and scripted delays are timers on it.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>

#include <chrono>
#include <list>
#include <memory>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "account_store.h"
#include "http_message.h"
#include "script_book.h"
#include "update_routes.h"

namespace qor::devservice {

inline HttpResponse jsonAnswer(int status, const nlohmann::json& body) {
  return HttpResponse::json(status, body.dump());
}

// The bearer token of a request ("" without one), and the 401 answer for why a token
// was refused.
std::string bearer(const HttpRequest& request);
HttpResponse unauthorized(AuthFailure why);

struct Reply {
  HttpResponse response;
  bool dropConnection = false;
  std::shared_ptr<ResponseStream> stream;  // set: the body is streamed (see response_stream.h)
};

class ApiService {
 public:
  explicit ApiService(asio::any_io_executor executor) : executor_(std::move(executor)) {}

  asio::awaitable<Reply> handle(const HttpRequest& request);
  // The "Date" header value: now, shifted by the control endpoint's offset.
  std::string dateHeader() const;

 private:
  asio::awaitable<HttpResponse> route(const HttpRequest& request);
  HttpResponse control(const HttpRequest& request);
  HttpResponse controlScript(const nlohmann::json& body);
  HttpResponse controlSeed(const nlohmann::json& body);
  HttpResponse controlRequests() const;

  HttpResponse refresh(const HttpRequest& request);
  asio::awaitable<HttpResponse> me(const HttpRequest& request, const Session& session);
  asio::awaitable<HttpResponse> profileReady(const HttpRequest& request);
  HttpResponse profile(const Session& session) const;
  HttpResponse keys(const Session& session) const;
  HttpResponse accessKey(const Session& session) const;
  HttpResponse sessions(const Session& session) const;
  nlohmann::json readyBody() const;
  void wakeLongPolls();
  // health_routes.cpp: the connectivity check and the bundle publishing control.
  std::optional<HttpResponse> healthRoute(const HttpRequest& request) const;
  std::optional<HttpResponse> healthControl(const std::string& what, const std::string& method,
                                            const nlohmann::json& body);

  // Keys and account data (keys_routes.cpp): answers the requests it owns, nothing else.
  std::optional<HttpResponse> keyRoutes(const HttpRequest& request);
  HttpResponse keyControl(const std::string& what, const nlohmann::json& body);
  nlohmann::json keyItem(const AccessKey& key, const Session& session) const;
  HttpResponse accountKeys(const Session& session) const;

  asio::any_io_executor executor_;
  AccountStore store_;
  ScriptBook scripts_;
  std::vector<RecordedRequest> requests_;
  std::chrono::seconds clockOffset_{0};
  std::list<std::shared_ptr<asio::steady_timer>> longPolls_;

  // session_routes.cpp: the sign-outs, the token-plane move and the diagnostics inbox.
  std::optional<HttpResponse> sessionRoute(const HttpRequest& request);
  HttpResponse controlDiagnostics(const HttpRequest& request);
  std::vector<nlohmann::json> diagnostics_;
  ReleaseFeed releases_{executor_};

  // signin_routes.cpp: the provider list, the Telegram and OAuth sign-in, their controls.
  struct SigninState;
  std::optional<HttpResponse> signinRoute(const HttpRequest& request);
  std::optional<HttpResponse> signinControl(const std::string& what, const std::string& method,
                                            const nlohmann::json& body);
  SigninState& signin();
  std::shared_ptr<SigninState> signin_;

  // redeem_routes.cpp: both redeem routes, enrolment, readiness after enrolment, the key
  // switch, and their controls.
  std::optional<HttpResponse> redeemRoute(const HttpRequest& request);
  std::optional<HttpResponse> redeemControl(const std::string& what, const nlohmann::json& body);

  // vpn_routes.cpp: the transport switch.
  std::optional<HttpResponse> vpnRoute(const HttpRequest& request);
  std::string transportMode_ = "reality";
};

}  // namespace qor::devservice
