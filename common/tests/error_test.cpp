#include "error.h"

#include <gtest/gtest.h>

namespace qor {
namespace {

Result<int> parse_port(std::string_view text) {
  if (text.empty()) return Error("empty port");
  return std::stoi(std::string(text));
}

TEST(Error, PrintsChainOutermostFirstJoinedByColons) {
  Error e = Error("Permission denied").context("write config.json").context("connect");
  EXPECT_EQ(e.to_string(), "connect: write config.json: Permission denied");
  EXPECT_EQ(e.root_cause(), "Permission denied");
  EXPECT_EQ(e.chain(), (std::vector<std::string>{"connect", "write config.json", "Permission denied"}));
}

TEST(Error, ContextOnResultWrapsFailuresAndPassesSuccessThrough) {
  EXPECT_EQ(parse_port("").context("read settings").error().to_string(), "read settings: empty port");
  auto ok = parse_port("443").context("read settings");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, 443);

  Status failed = Error("boom");
  EXPECT_EQ(std::move(failed).context("step").error().to_string(), "step: boom");
  EXPECT_TRUE(Status{}.context("step").ok());
}

}  // namespace
}  // namespace qor
