// What the tunnel health checks meet: the connectivity check the ping probe times, and
// the control that publishes a new profile bundle so the bundle watchdog's long poll
// wakes up with a different version.
#include "api_service.h"

namespace qor::devservice {
using nlohmann::json;

std::optional<HttpResponse> ApiService::healthRoute(const HttpRequest& request) const {
  if (request.path != "/generate_204") return std::nullopt;
  // Answers like the public connectivity checks: no body, whatever the method, no sign-in.
  HttpResponse empty;
  empty.status = 204;
  return empty;
}

std::optional<HttpResponse> ApiService::healthControl(const std::string& what, const std::string& method,
                                                      const json& body) {
  if (what != "/bundle/publish" || method != "POST") return std::nullopt;
  // {"version": "..."} publishes that version (the same one again wakes the long polls
  // with an unchanged answer); without it the next numbered version is published.
  auto version = body.find("version");
  if (version != body.end() && !version->is_string()) {
    return jsonAnswer(400, {{"error", "version must be a text"}});
  }
  if (version != body.end() && !version->get<std::string>().empty()) {
    store_.publishBundleVersion(version->get<std::string>());
  } else {
    store_.bumpBundleVersion();
  }
  wakeLongPolls();
  return jsonAnswer(200, {{"bundle_version", store_.bundleVersion()}});
}

}  // namespace qor::devservice
