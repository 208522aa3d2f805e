// What logind knows, through sd-login.
#include <systemd/sd-daemon.h>
#include <systemd/sd-login.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "login_sessions.h"

namespace qor::login {

namespace {

// sd-login hands out malloc'ed strings.
std::string take(char* text) {
  std::string out = text != nullptr ? text : "";
  std::free(text);
  return out;
}

pid_t session_leader(const std::string& session) {
  if (session.empty() || session.find('/') != std::string::npos) return 0;
  std::ifstream record("/run/systemd/sessions/" + session);
  for (std::string line; std::getline(record, line);) {
    if (line.rfind("LEADER=", 0) == 0) return static_cast<pid_t>(std::strtol(line.c_str() + 7, nullptr, 10));
  }
  return 0;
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
    // The session's leader runs in its scope from login to logout. logind keeps the
    // leader in its record of the session, the file sd-login reads for the rest.
    if (const pid_t leader = session_leader(session); leader > 0) {
      text = nullptr;
      if (sd_pid_get_cgroup(leader, &text) >= 0) facts.control_group = take(text);
    }
    return facts;
  }
};

}  // namespace

bool logind_runs() { return sd_booted() > 0 && ::access("/run/systemd/seats/", F_OK) == 0; }

std::shared_ptr<LoginSessionSource> make_sd_login_source() { return std::make_shared<SdLoginSource>(); }

}  // namespace qor::login
