// The ways in without a key: the provider list, the Telegram login (a short-lived login
// session that a person confirms in the bot, here through a control endpoint), and the
// OAuth sign-in (a browser page on which a person confirms, minting a session for the
// app's poll token). Sessions they hand out are ordinary seeded sessions, so every
// other endpoint accepts their tokens.
#include <random>

#include "api_service.h"

namespace qor::devservice {
using nlohmann::json;

// State for every sign-in flow: pending logins by token, sessions that a browser confirmation left
// for a poll token, rejected poll tokens and the provider switches. signin() creates it on first
// use.
struct ApiService::SigninState {
  // confirmed and the key options are set only through the confirm control; consumed turns true on
  // the first successful poll.
  struct Login {
    std::string shortCode;
    std::chrono::system_clock::time_point expiresAt;
    bool confirmed = false;
    bool consumed = false;
    bool noActiveKey = false;
    bool withKey = true;
    std::string telegramUserId;
    std::string username;
  };
  // What one browser confirmation left behind, waiting for the first poll with its token.
  struct Minted {
    bool withKey = false;
    std::string provider;
    std::string email;
  };

  // All three providers are on by default, and GET /auth/providers returns this object unchanged.
  json providers = {{"telegram", true}, {"google", true}, {"apple", true}};
  // Read when a login starts, so a change affects only logins started afterwards.
  long loginTtlSeconds = 600;
  std::map<std::string, Login> logins;  // by login token
  // The newest login token, used by the confirm control when no token is given.
  std::string lastLogin;
  std::map<std::string, Minted> minted;  // by poll token, until polled
  // Checked before minted, so a rejected token is answered "error" even after it is minted.
  std::set<std::string> rejected;        // poll tokens answered "error"
  std::mt19937_64 random{std::random_device{}()};

  // Picks each character as random() modulo the alphabet size, so a 36-letter alphabet gives an
  // index from 0 to 35.
  std::string randomText(std::size_t length, const char* alphabet) {
    const std::string letters(alphabet);
    std::string out;
    for (std::size_t i = 0; i < length; ++i) out += letters[random() % letters.size()];
    return out;
  }
};

namespace {

// A missing key or a non-string value both give an empty string, so {"token": 5} behaves like no
// token.
std::string text(const json& body, const char* key) {
  auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only a JSON boolean counts; a string "true" or a number falls back to whenAbsent.
bool flag(const json& body, const char* key, bool whenAbsent) {
  auto it = body.find(key);
  return it != body.end() && it->is_boolean() ? it->get<bool>() : whenAbsent;
}

// Turns a time point into whole seconds from now, truncated, and formats it with isoNow; a login
// expiring in 599.9 s is passed as 599.
std::string isoAt(std::chrono::system_clock::time_point at) {
  const auto now = std::chrono::system_clock::now();
  return isoNow(static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(at - now).count()));
}

HttpResponse html(int status, std::string body) {
  HttpResponse out;
  out.status = status;
  out.headers.push_back({"Content-Type", "text/html; charset=utf-8"});
  out.body = std::move(body);
  return out;
}

// Only letters, digits, '-' and '_' go into the page, so a token cannot break out of it.
bool plainToken(const std::string& token) {
  // Empty tokens and tokens over 128 characters are refused; each byte is cast to unsigned char
  // before isalnum so bytes above 127 are valid arguments.
  if (token.empty() || token.size() > 128) return false;
  for (char c : token) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
  }
  return true;
}

// The provider and poll token are placed inside the page and inside a script string, so callers
// pass only one of the two known providers and a token that passed plainToken. The button posts
// both to /_control/oauth/mint, which fills minted for the app's next poll.
std::string startPage(const std::string& provider, const std::string& pollToken) {
  return "<!doctype html><html><head><meta charset=\"utf-8\"><title>Sign in with " + provider +
         "</title></head><body><h1>Sign in with " + provider +
         "</h1><p>This is the stand-in service. Confirm to sign the app in.</p>"
         "<button id=\"confirm\">Confirm</button><p id=\"done\"></p><script>"
         "document.getElementById('confirm').onclick=function(){"
         "fetch('/_control/oauth/mint',{method:'POST',headers:{'Content-Type':'application/json'},"
         "body:JSON.stringify({poll_token:'" + pollToken + "',provider:'" + provider + "'})})"
         ".then(function(r){document.getElementById('done').textContent=r.ok?"
         "'Signed in. You can close this page.':'Failed: '+r.status;});};"
         "</script></body></html>";
}

}  // namespace

// Creates the shared state on the first call, and every later call returns that same object.
ApiService::SigninState& ApiService::signin() {
  if (!signin_) signin_ = std::make_shared<SigninState>();
  return *signin_;
}

// Returns nullopt for any path and method pair it does not serve, leaving the request to other
// routes.
std::optional<HttpResponse> ApiService::signinRoute(const HttpRequest& request) {
  const std::string& p = request.path;
  const bool post = request.method == "POST";
  SigninState& s = signin();

  if (p == "/auth/providers" && request.method == "GET") return jsonAnswer(200, s.providers);

  if (p == "/telegram/auth/start" && post) {
    // The long token is "tgl_" plus 32 characters; the short code is 6 characters from a
    // 32-character set.
    const std::string token = "tgl_" + s.randomText(32, "abcdefghijklmnopqrstuvwxyz0123456789");
    SigninState::Login login;
    login.shortCode = s.randomText(6, "ABCDEFGHJKLMNPQRSTUVWXYZ23456789");
    login.expiresAt = std::chrono::system_clock::now() + std::chrono::seconds(s.loginTtlSeconds);
    // Also becomes lastLogin, so a confirm without a token targets this login.
    s.logins[token] = login;
    s.lastLogin = token;
    return jsonAnswer(200, {{"long_token", token},
                            {"short_code", login.shortCode},
                            {"qr_payload", "https://t.me/qorvpnofficialbot?start=login_" + token},
                            {"expires_at", isoAt(login.expiresAt)}});
  }

  // Checks run in a fixed order, each giving 400: unknown token, already consumed, expired, not
  // yet confirmed, no active key. A consumed login therefore reports consumed even after it
  // expires.
  if (p == "/telegram/auth/poll" && post) {
    json body = json::parse(request.body, nullptr, false);
    if (!body.is_object()) return jsonAnswer(400, {{"error", "invalid_request"}});
    auto it = s.logins.find(text(body, "token"));
    if (it == s.logins.end()) return jsonAnswer(400, {{"error", "session_not_found"}});
    SigninState::Login& login = it->second;
    if (login.consumed) return jsonAnswer(400, {{"error", "session_already_consumed"}});
    if (std::chrono::system_clock::now() >= login.expiresAt) return jsonAnswer(400, {{"error", "session_expired"}});
    if (!login.confirmed) return jsonAnswer(400, {{"error", "session_not_claimed"}});
    if (login.noActiveKey) return jsonAnswer(400, {{"error", "no_active_key"}});
    // Marked before seeding, so a second poll with the same token gets session_already_consumed.
    login.consumed = true;

    // Only "account" selects the account plane; any other or missing value gives a device-plane
    // session.
    const bool forAccount = text(body, "session_kind") == "account";
    SeedRequest seed;
    seed.telegramUserId = login.telegramUserId;
    seed.telegramUsername = login.username;
    seed.fingerprint = text(body, "device_fingerprint");
    // A key is made only when the confirmation allowed one and the session is on the device plane.
    seed.withKey = login.withKey && !forAccount;
    seed.withAccountToken = forAccount;
    SeededSession made = store_.seed(seed);
    // For a device-plane session the login is its account: the account pair is handed out.
    const TokenPair& pair = forAccount ? *made.session->account : made.session->device;
    json telegram = {{"telegram_user_id", login.telegramUserId}};
    if (!login.username.empty()) telegram["username"] = login.username;
    // The expiry fields are fixed offsets from now: 900 s and 30 days, which is 2,592,000 s.
    json out = {{"access_token", pair.access},
                {"refresh_token", pair.refresh},
                {"access_expires_at", isoNow(900)},
                {"refresh_expires_at", isoNow(30L * 24 * 3600)},
                {"device_id", made.session->deviceId},
                {"telegram", telegram}};
    if (made.key != nullptr) out["current_access_key_id"] = made.key->id;
    return jsonAnswer(200, out);
  }

  // A rejected token answers "error" and an unminted one answers "pending", so the app keeps
  // polling. The minted entry is erased on the first "ready", so a repeat poll with that token is
  // "pending" again.
  if (p == "/auth/oauth/poll" && post) {
    json body = json::parse(request.body, nullptr, false);
    if (!body.is_object()) return jsonAnswer(400, {{"error", "invalid_request"}});
    const std::string pollToken = text(body, "poll_token");
    if (s.rejected.count(pollToken) > 0) return jsonAnswer(200, {{"status", "error"}, {"error", "invalid_token"}});
    auto it = s.minted.find(pollToken);
    if (it == s.minted.end()) return jsonAnswer(200, {{"status", "pending"}});
    // Copied before the erase, which would otherwise invalidate it.
    const SigninState::Minted minted = it->second;
    s.minted.erase(it);

    const bool forAccount = text(body, "session_kind") == "account";
    SeedRequest seed;
    // Falls back to a fixed address when the mint carried no email.
    seed.email = minted.email.empty() ? "tester@example.com" : minted.email;
    seed.fingerprint = text(body, "device_fingerprint");
    seed.withKey = minted.withKey && !forAccount;
    seed.withAccountToken = forAccount;
    SeededSession made = store_.seed(seed);
    const TokenPair& pair = forAccount ? *made.session->account : made.session->device;
    json session = {{"access_token", pair.access},
                    {"refresh_token", pair.refresh},
                    {"device_id", made.session->deviceId},
                    {"user_id", made.account != nullptr ? made.account->id : std::string()},
                    {"email", seed.email},
                    {"picture", "https://example.com/avatar.png"}};
    if (made.key != nullptr) session["current_access_key_id"] = made.key->id;
    return jsonAnswer(200, {{"status", "ready"}, {"session", session}});
  }

  // Matches GET /auth/oauth/{provider}/start. The size test requires a provider of at least one
  // character: "/auth/oauth/google/start" is 24 characters, so substr(12, 24 - 12 - 6) gives
  // "google".
  const std::string prefix = "/auth/oauth/";
  const std::string suffix = "/start";
  if (request.method == "GET" && p.rfind(prefix, 0) == 0 && p.size() > prefix.size() + suffix.size() &&
      p.compare(p.size() - suffix.size(), suffix.size(), suffix) == 0) {
    const std::string provider = p.substr(prefix.size(), p.size() - prefix.size() - suffix.size());
    if (provider != "google" && provider != "apple") return html(404, "<p>Unknown provider</p>");
    // A provider switched off by the control, or set there to a non-boolean value, answers 503.
    if (!flag(s.providers, provider.c_str(), false)) return html(503, "<p>This provider is switched off</p>");
    auto pt = request.query.find("pt");
    // The "pt" query value must pass plainToken before it is placed in the page.
    if (pt == request.query.end() || !plainToken(pt->second)) return html(400, "<p>Missing poll token</p>");
    return html(200, startPage(provider, pt->second));
  }
  return std::nullopt;
}

// POST /_control/signin           {"providers": {...}, "login_ttl_seconds": n}
// POST /_control/telegram/confirm {"token" (default: the latest login), "with_key", "no_active_key",
//                                  "telegram_user_id", "username"}
// POST /_control/oauth/mint       {"poll_token", "provider", "with_key", "email"}
// POST /_control/oauth/reject     {"poll_token"}: its polls are answered "error"
std::optional<HttpResponse> ApiService::signinControl(const std::string& what, const std::string& method,
                                                     const json& body) {
  // Only POST is handled; other methods get nullopt.
  if (method != "POST") return std::nullopt;
  SigninState& s = signin();
  if (what == "/signin") {
    // Only the three known names are copied, and their values are stored as sent, even when they
    // are not booleans; other keys are ignored.
    if (auto providers = body.find("providers"); providers != body.end() && providers->is_object()) {
      for (const char* name : {"telegram", "google", "apple"}) {
        if (auto value = providers->find(name); value != providers->end()) s.providers[name] = *value;
      }
    }
    // Only an integer replaces the TTL; other types leave it unchanged.
    if (auto ttl = body.find("login_ttl_seconds"); ttl != body.end() && ttl->is_number_integer()) {
      s.loginTtlSeconds = ttl->get<long>();
    }
    return jsonAnswer(200, {{"providers", s.providers}, {"login_ttl_seconds", s.loginTtlSeconds}});
  }
  if (what == "/telegram/confirm") {
    std::string token = text(body, "token");
    // An empty or missing token falls back to the newest login.
    if (token.empty()) token = s.lastLogin;
    auto it = s.logins.find(token);
    if (it == s.logins.end()) return jsonAnswer(404, {{"error", "no such login"}});
    it->second.confirmed = true;
    // with_key defaults to true and no_active_key to false; an empty user id or username gets a
    // fixed default.
    it->second.withKey = flag(body, "with_key", true);
    it->second.noActiveKey = flag(body, "no_active_key", false);
    it->second.telegramUserId = text(body, "telegram_user_id").empty() ? "777000111" : text(body, "telegram_user_id");
    it->second.username = text(body, "username").empty() ? "tester" : text(body, "username");
    return jsonAnswer(200, {{"ok", true}, {"short_code", it->second.shortCode}});
  }
  if (what == "/oauth/mint") {
    const std::string pollToken = text(body, "poll_token");
    if (!plainToken(pollToken)) return jsonAnswer(400, {{"error", "poll_token must be a token"}});
    // Overwrites any earlier mint for the same token; a poll token that fails plainToken gets 400.
    s.minted[pollToken] = {flag(body, "with_key", false), text(body, "provider"), text(body, "email")};
    return jsonAnswer(200, {{"ok", true}});
  }
  if (what == "/oauth/reject") {
    // The token is stored as given, without the plainToken check that mint applies.
    s.rejected.insert(text(body, "poll_token"));
    return jsonAnswer(200, {{"ok", true}});
  }
  return std::nullopt;
}

}  // namespace qor::devservice
