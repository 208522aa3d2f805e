#include "core/platform/process_runner.h"

#include <gtest/gtest.h>

namespace qor::client::platform {
namespace {

TEST(ProcessRunnerTest, CollectsExitCodeAndBothOutputs) {
  const auto result = runProcess("sh", {"-c", "printf out; printf err >&2; exit 3"});
  ASSERT_TRUE(result.ok()) << result.error().to_string();
  EXPECT_EQ(result->exitCode, 3);
  EXPECT_EQ(result->out, "out");
  EXPECT_EQ(result->err, "err");
}

TEST(ProcessRunnerTest, LargeOutputOnBothStreamsDoesNotStall) {
  const auto result = runProcess("sh", {"-c", "head -c 200000 /dev/zero; head -c 200000 /dev/zero >&2"});
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->out.size(), 200000u);
  EXPECT_EQ(result->err.size(), 200000u);
}

TEST(ProcessRunnerTest, MissingProgramIsAnError) {
  EXPECT_FALSE(runProcess("qor-no-such-tool", {}).ok());
}

}  // namespace
}  // namespace qor::client::platform
