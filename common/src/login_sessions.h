// What logind knows about login sessions (Linux): which session sits in the foreground
// of a seat, which session a process belongs to, whose a session is, and the facts a
// program started into a session needs. Used by the agent (whose clients are in which
// session) and the updater (whom to start the client for).
//
// Behind an interface so tests can play logind, which does not run on every machine the
// tests run on.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>

#include "error.h"

namespace qor::login {

// The seat whose foreground session is the console.
inline constexpr const char* kConsoleSeat = "seat0";

// What a session runs on: "x11", "wayland", "tty" …, its X11 display (empty when it
// has none), and its place in the control-group tree ("/user.slice/user-1000.slice/
// session-3.scope"; empty when unknown): a process counts as part of the session, for
// logind and so for the agent's session check, exactly when it runs in that group.
struct SessionFacts {
  std::string type;
  std::string display;
  std::string control_group;
};

class LoginSessionSource {
 public:
  virtual ~LoginSessionSource() = default;
  // The session in the foreground of `seat`; nullopt when nobody is there.
  virtual Result<std::optional<std::string>> active_session_of_seat(const std::string& seat) = 0;
  // The login session a process belongs to; nullopt for a process in none (a service).
  virtual Result<std::optional<std::string>> session_of_process(pid_t pid) = 0;
  virtual Result<uid_t> user_of_session(const std::string& session) = 0;
  // Facts logind does not know come back empty.
  virtual SessionFacts facts_of_session(const std::string& /*session*/) { return {}; }
};

// Whether logind runs on this machine (the system was booted with systemd and logind
// keeps its seats).
bool logind_runs();

// sd-login.
std::shared_ptr<LoginSessionSource> make_sd_login_source();

}  // namespace qor::login
