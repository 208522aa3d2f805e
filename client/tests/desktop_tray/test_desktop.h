// A desktop of a test binary's own: a virtual X display and a session bus, both started
// before anything in the process opens them and stopped at its end.
#pragma once

#include <cstdio>

#include "session_bus.h"
#include "xvfb_display.h"

class TestDesktop {
 public:
  // False, with a message, when Xvfb or dbus-daemon did not start.
  bool ready() const {
    if (!display_.display().isEmpty() && !bus_.address().isEmpty()) return true;
    std::fprintf(stderr, "the test needs Xvfb and dbus-daemon\n");
    return false;
  }

 private:
  XvfbDisplay display_;
  SessionBus bus_;
};
