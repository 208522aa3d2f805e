/*
 * Builds the NAME=value list purely from the given facts. A small lambda skips any variable whose
 * value is empty.
 */
#include "session_environment.h"

namespace qor::updater {

std::vector<std::string> session_environment(const SessionEnvironmentFacts& facts) {
  std::vector<std::string> env;
  auto add = [&env](const char* name, const std::string& value) {
    if (!value.empty()) env.push_back(std::string(name) + "=" + value);
  };
  add("HOME", facts.home);
  add("USER", facts.user);
  add("LOGNAME", facts.user);
  // An empty shell falls back to /bin/sh, so SHELL is always present.
  add("SHELL", facts.shell.empty() ? std::string("/bin/sh") : facts.shell);
  add("PATH", "/usr/local/bin:/usr/bin:/bin");
  add("LANG", facts.lang);
  add("XDG_SEAT", "seat0");
  add("XDG_SESSION_ID", facts.session);
  add("XDG_SESSION_TYPE", facts.session_type);
  add("XDG_RUNTIME_DIR", facts.runtime_dir);
  // The runtime folder /run/user/1000 with a bus gives unix:path=/run/user/1000/bus.
  if (facts.session_bus && !facts.runtime_dir.empty()) {
    add("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + facts.runtime_dir + "/bus");
  }
  add("DISPLAY", facts.display);
  add("WAYLAND_DISPLAY", facts.wayland_display);
  return env;
}

}  // namespace qor::updater
