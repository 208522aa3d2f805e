// The test control endpoints. They exist only in the stand-in service, which listens on
// loopback alone; a test process on the same machine steers it through them.
#include <map>

#include "api_service.h"

namespace qor::devservice {
using nlohmann::json;

namespace {

std::string textField(const json& body, const char* key) {
  auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

HttpResponse ApiService::control(const HttpRequest& request) {
  // An empty body counts as {}; invalid JSON becomes a discarded value and gets the 400 below.
  json body = request.body.empty() ? json::object() : json::parse(request.body, nullptr, false);
  if (!body.is_object()) return jsonAnswer(400, {{"error", "body must be a JSON object"}});
  // The remainder keeps its leading slash: "/_control/clock" becomes "/clock".
  const std::string what = request.path.substr(std::string("/_control").size());
  const bool post = request.method == "POST";

  if (what == "/script" && post) return controlScript(body);
  if (what == "/script" && request.method == "DELETE") {
    scripts_.clear();
    return jsonAnswer(200, {{"ok", true}});
  }
  if (what == "/sessions" && post) return controlSeed(body);
  if (what == "/tokens/expire" && post) {
    bool ok = store_.expireAccessToken(textField(body, "token"));
    return jsonAnswer(ok ? 200 : 404, {{"ok", ok}});
  }
  if (what == "/tokens/revoke-family" && post) {
    bool ok = store_.revokeFamily(textField(body, "token"));
    return jsonAnswer(ok ? 200 : 404, {{"ok", ok}});
  }
  if (what == "/clock" && post) {
    auto offset = body.find("offset_seconds");
    if (offset == body.end() || !offset->is_number_integer()) {
      return jsonAnswer(400, {{"error", "offset_seconds must be an integer"}});
    }
    // For example, an offset of 3600 makes the Date header read one hour ahead of real time.
    clockOffset_ = std::chrono::seconds(offset->get<long long>());
    return jsonAnswer(200, {{"offset_seconds", clockOffset_.count()}});
  }
  if (what == "/bundle/bump" && post) {
    const std::string& version = store_.bumpBundleVersion();
    // Waking the long polls after the bump lets clients that are waiting see the new bundle
    // version right away.
    wakeLongPolls();
    return jsonAnswer(200, {{"bundle_version", version}});
  }
  // Diagnostics are passed on for every method; controlDiagnostics decides what each one does.
  if (what == "/diagnostics") return controlDiagnostics(request);
  // "/updates" is 8 characters long, so "/updates/channel" reaches the release feed as "/channel".
  if (what.rfind("/updates/", 0) == 0) return releases_.control(what.substr(8), request.method, body);
  if (what == "/requests" && request.method == "GET") return controlRequests();
  if (what == "/requests" && request.method == "DELETE") {
    requests_.clear();
    return jsonAnswer(200, {{"ok", true}});
  }
  if (auto answer = healthControl(what, request.method, body)) return std::move(*answer);
  if (auto answer = signinControl(what, request.method, body)) return std::move(*answer);
  // Paths that none of the handlers above claim fall through to here, then to the 404.
  if (auto answer = redeemControl(what, body)) return std::move(*answer);
  return jsonAnswer(404, {{"error", "no such control"}});
}

HttpResponse ApiService::controlScript(const json& body) {
  std::string path = textField(body, "path");
  if (path.empty() || path.front() != '/') return jsonAnswer(400, {{"error", "path must start with /"}});
  ScriptedAnswer answer;
  answer.method = textField(body, "method");
  // If these fields are missing, a script answers once with status 200 and no delay.
  answer.status = body.value("status", 200);
  answer.times = body.value("times", 1);
  answer.delay = std::chrono::milliseconds(body.value("delay_ms", 0));
  answer.dropConnection = body.value("drop_connection", false);
  answer.passthrough = body.value("passthrough", false);
  // body_text wins over body; only a JSON body gets an automatic Content-Type, and any custom
  // headers are appended after it.
  if (auto it = body.find("body_text"); it != body.end() && it->is_string()) {
    answer.body = it->get<std::string>();
  } else if (auto json_body = body.find("body"); json_body != body.end()) {
    answer.body = json_body->dump();
    answer.headers.emplace_back("Content-Type", "application/json");
  }
  if (auto headers = body.find("headers"); headers != body.end() && headers->is_object()) {
    for (const auto& [name, value] : headers->items()) {
      if (value.is_string()) answer.headers.emplace_back(name, value.get<std::string>());
    }
  }
  scripts_.add(path, std::move(answer));
  return jsonAnswer(200, {{"ok", true}});
}

HttpResponse ApiService::controlSeed(const json& body) {
  SeedRequest seed;
  seed.telegramUserId = textField(body, "telegram_user_id");
  seed.telegramUsername = textField(body, "telegram_username");
  seed.email = textField(body, "email");
  seed.fingerprint = textField(body, "device_fingerprint");
  seed.accessCode = textField(body, "access_code");
  seed.validUntil = textField(body, "valid_until");
  if (auto plan = textField(body, "plan"); !plan.empty()) seed.plan = plan;
  if (auto status = textField(body, "key_status"); !status.empty()) seed.keyStatus = status;
  seed.withKey = body.value("with_key", true);
  seed.withAccountToken = body.value("with_account_token", false);
  SeededSession made = store_.seed(seed);
  // The result is used without a null check, which relies on seed always returning a session.
  const Session& s = *made.session;
  json out = {{"session_token", s.device.access},   {"refresh_token", s.device.refresh},
              {"session_id", s.id},                 {"device_id", s.deviceId},
              {"access_key_id", s.accessKeyId},     {"access_code", s.accessCode},
              {"telegram_user_id", seed.telegramUserId}, {"telegram_username", seed.telegramUsername}};
  // Account tokens appear only for a session that was seeded with an account pair.
  if (s.account) {
    out["account_token"] = s.account->access;
    out["account_refresh_token"] = s.account->refresh;
  }
  if (made.account != nullptr) out["user_id"] = made.account->id;
  return jsonAnswer(201, out);
}

HttpResponse ApiService::controlRequests() const {
  json list = json::array();
  std::map<std::string, int> counts;
  for (const RecordedRequest& r : requests_) {
    list.push_back({{"method", r.method}, {"path", r.path}, {"target", r.target},
                    {"authorization", r.authorization}, {"fingerprint", r.fingerprint}, {"body", r.body}});
    // Counts are per path with every method added together: two GETs and one POST to the same path
    // give 3.
    ++counts[r.path];
  }
  return jsonAnswer(200, {{"requests", list}, {"counts", counts}});
}

}  // namespace qor::devservice
