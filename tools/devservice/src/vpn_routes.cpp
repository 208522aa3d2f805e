// The tunnel's own device-plane call: moving the session to a gateway that serves the
// chosen transport. The service remembers one transport for everyone it serves; a switch
// to the one already in force answers "changed": false, as the real service does. Tests
// script refusals through the script book.
#include "api_service.h"

namespace qor::devservice {
using nlohmann::json;

std::optional<HttpResponse> ApiService::vpnRoute(const HttpRequest& request) {
  if (request.path != "/me/session/switch-transport") return std::nullopt;
  if (request.method != "POST") return jsonAnswer(405, {{"error", "method_not_allowed"}});
  AuthFailure why = AuthFailure::none;
  if (store_.authenticate(bearer(request), TokenPlane::device, why) == nullptr) return unauthorized(why);
  const json body = json::parse(request.body, nullptr, false);
  const json* transport = body.is_object() && body.contains("transport") ? &body["transport"] : nullptr;
  if (transport == nullptr || !transport->is_string() ||
      (*transport != "reality" && *transport != "direct")) {
    return jsonAnswer(400, {{"error", "invalid_transport"}});
  }
  const bool changed = transport->get<std::string>() != transportMode_;
  transportMode_ = transport->get<std::string>();
  const bool direct = transportMode_ == "direct";
  return jsonAnswer(200, {{"changed", changed},
                          {"transport_mode", transportMode_},
                          {"gateway", {{"id", direct ? "gw-2" : "gw-1"},
                                       {"name", direct ? "Frankfurt 2" : "Frankfurt 1"},
                                       {"role", direct ? "direct" : "primary"}}}});
}

}  // namespace qor::devservice
