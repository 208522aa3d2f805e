// The service tools' exit codes, for sc.exe and systemctl alike.
#include "core/platform/service_control.h"
#include "core/platform/text.h"

#include <gtest/gtest.h>

namespace qor::client::platform {
namespace {

TEST(ServiceControlTest, TrimsToolOutput) {
  EXPECT_EQ(trimmed("  Failed to start.\r\n"), "Failed to start.");
  EXPECT_EQ(trimmed(" \n"), "");
}

TEST(ServiceControlTest, ToolExitCodesMapToTheSameOutcomesOnBothSystems) {
  using Kind = ServiceStartOutcome::Kind;
  struct Case {
    const char* tool;
    ServiceStartOutcome (*map)(int, const std::string&);
    int exitCode;
    Kind kind;
  };
  const Case cases[] = {
      {"sc.exe", scStartOutcome, 0, Kind::started},
      {"sc.exe", scStartOutcome, 1056, Kind::started},  // already running
      {"sc.exe", scStartOutcome, 5, Kind::refused},     // access denied
      {"sc.exe", scStartOutcome, 1060, Kind::refused},  // no such service
      {"systemctl", systemctlStartOutcome, 0, Kind::started},
      {"systemctl", systemctlStartOutcome, 1, Kind::refused},
      {"systemctl", systemctlStartOutcome, 5, Kind::refused},  // unit not loaded
  };
  for (const Case& c : cases) {
    const auto outcome = c.map(c.exitCode, " Access is denied.\r\n");
    EXPECT_EQ(outcome.kind, c.kind) << c.tool << " exit " << c.exitCode;
    if (c.kind == Kind::refused) {
      EXPECT_EQ(outcome.exitCode, c.exitCode);
      EXPECT_EQ(outcome.detail, "Access is denied.");
    }
  }
}

TEST(ServiceControlTest, QueryExitCodesSayWhetherTheServiceIsInstalled) {
  EXPECT_TRUE(scQueryMeansInstalled(0));
  EXPECT_FALSE(scQueryMeansInstalled(1060));
  EXPECT_TRUE(systemctlListMeansInstalled(0));   // the unit file is listed
  EXPECT_FALSE(systemctlListMeansInstalled(1));  // no unit file of that name
}

}  // namespace
}  // namespace qor::client::platform
