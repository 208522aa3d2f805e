// What logind knows, through sd-login.
#include <systemd/sd-daemon.h>
#include <systemd/sd-login.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "login_sessions.h"

namespace qor::login {

namespace {

// sd-login hands out malloc'ed strings.
std::string take(char* text) {
  std::string out = text != nullptr ? text : "";
  std::free(text);
  return out;
}

class SdLoginSource final : public LoginSessionSource {
 public:
  Result<std::optional<std::string>> active_session_of_seat(const std::string& seat) override {
    char* name = nullptr;
    const int rc = sd_seat_get_active(seat.c_str(), &name, nullptr);
    // No session in the foreground, or no such seat (a machine without a console).
    if (rc == -ENODATA || rc == -ENXIO || rc == -ENOENT) return std::optional<std::string>();
    if (rc < 0) return Error(errno_text(-rc)).context("sd_seat_get_active(" + seat + ") failed");
    if (name == nullptr) return std::optional<std::string>();
    return std::optional<std::string>(take(name));
  }

  Result<std::optional<std::string>> session_of_process(pid_t pid) override {
    char* name = nullptr;
    const int rc = sd_pid_get_session(pid, &name);
    if (rc == -ENODATA) return std::optional<std::string>();
    if (rc < 0) return Error(errno_text(-rc)).context("sd_pid_get_session failed");
    return std::optional<std::string>(take(name));
  }

  Result<uid_t> user_of_session(const std::string& session) override {
    uid_t uid = 0;
    const int rc = sd_session_get_uid(session.c_str(), &uid);
    if (rc < 0) return Error(errno_text(-rc)).context("sd_session_get_uid failed");
    return uid;
  }

  SessionFacts facts_of_session(const std::string& session) override {
    SessionFacts facts;
    char* text = nullptr;
    if (sd_session_get_type(session.c_str(), &text) >= 0) facts.type = take(text);
    text = nullptr;
    if (sd_session_get_display(session.c_str(), &text) >= 0) facts.display = take(text);
    return facts;
  }
};

}  // namespace

bool logind_runs() { return sd_booted() > 0 && ::access("/run/systemd/seats/", F_OK) == 0; }

std::shared_ptr<LoginSessionSource> make_sd_login_source() { return std::make_shared<SdLoginSource>(); }

}  // namespace qor::login
