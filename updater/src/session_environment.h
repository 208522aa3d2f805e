// The environment a program gets when the updater starts it into a user's desktop
// session on Linux, the counterpart of the user's own environment block on Windows.
// Built from what the system knows about the user and the session, not from the
// updater's own environment (which belongs to a service).
#pragma once

#include <string>
#include <vector>

namespace qor::updater {

struct SessionEnvironmentFacts {
  std::string user;
  std::string home;
  std::string shell;
  unsigned long uid = 0;
  std::string session;       // logind's session name
  std::string session_type;  // "x11", "wayland" …; empty when unknown
  std::string display;       // X11 display; empty when none
  std::string runtime_dir;   // /run/user/{uid} when it exists, else empty
  bool session_bus = false;  // {runtime_dir}/bus exists
  std::string wayland_display;  // the compositor's socket name in the runtime folder
  std::string lang;          // the system's locale, empty when not configured
};

// "NAME=value" entries, in a fixed order; variables without a value are left out.
std::vector<std::string> session_environment(const SessionEnvironmentFacts& facts);

}  // namespace qor::updater
