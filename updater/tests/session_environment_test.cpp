// The environment the client gets in a user's desktop session on Linux.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "session_environment.h"

namespace qor::updater {
namespace {

using ::testing::ElementsAre;

// The variables come in a fixed order: the user lines, a fixed PATH, LANG when set, then the XDG
// lines with the seat always seat0. The bus address is built from the runtime folder plus "/bus".
// "/run/user/1000" gives "unix:path=/run/user/1000/bus".
TEST(SessionEnvironment, CarriesTheUserAndTheSessionsDisplayAndBus) {
  SessionEnvironmentFacts facts;
  facts.user = "ann";
  facts.home = "/home/ann";
  facts.shell = "/bin/bash";
  facts.uid = 1000;
  facts.session = "3";
  facts.session_type = "wayland";
  facts.runtime_dir = "/run/user/1000";
  facts.session_bus = true;
  facts.wayland_display = "wayland-0";
  facts.lang = "ru_RU.UTF-8";
  EXPECT_THAT(session_environment(facts),
              ElementsAre("HOME=/home/ann", "USER=ann", "LOGNAME=ann", "SHELL=/bin/bash",
                          "PATH=/usr/local/bin:/usr/bin:/bin", "LANG=ru_RU.UTF-8", "XDG_SEAT=seat0",
                          "XDG_SESSION_ID=3", "XDG_SESSION_TYPE=wayland", "XDG_RUNTIME_DIR=/run/user/1000",
                          "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus", "WAYLAND_DISPLAY=wayland-0"));
}

// With no shell given, /bin/sh is used, and with no lang there is no LANG line. A session bus
// without a runtime folder yields neither DBUS_SESSION_BUS_ADDRESS nor XDG_RUNTIME_DIR. x11 with a
// display yields DISPLAY and no WAYLAND_DISPLAY.
TEST(SessionEnvironment, LeavesOutWhatTheSessionLacks) {
  SessionEnvironmentFacts facts;
  facts.user = "bob";
  facts.home = "/home/bob";
  facts.session = "c1";
  facts.session_type = "x11";
  facts.display = ":0";
  facts.session_bus = true;  // but no runtime folder to hold it
  EXPECT_THAT(session_environment(facts),
              ElementsAre("HOME=/home/bob", "USER=bob", "LOGNAME=bob", "SHELL=/bin/sh",
                          "PATH=/usr/local/bin:/usr/bin:/bin", "XDG_SEAT=seat0", "XDG_SESSION_ID=c1",
                          "XDG_SESSION_TYPE=x11", "DISPLAY=:0"));
}

}  // namespace
}  // namespace qor::updater
