// The Linux relaunch where nobody sits at the console (no logind, or seat0 empty).
#include <gtest/gtest.h>

#include "login_sessions.h"
#include "relaunch.h"

namespace qor::updater {
namespace {

TEST(RelaunchLinux, FailsWithoutAConsoleSession) {
  if (login::logind_runs()) {
    auto session = login::make_sd_login_source()->active_session_of_seat(login::kConsoleSeat);
    if (session.ok() && *session) GTEST_SKIP() << "someone is signed in at this machine's console";
  }
  auto launched = make_system_relauncher()->relaunch("/bin/true", "/");
  ASSERT_FALSE(launched.ok());
  EXPECT_EQ(launched.error().to_string(), "no active console session");
}

}  // namespace
}  // namespace qor::updater
