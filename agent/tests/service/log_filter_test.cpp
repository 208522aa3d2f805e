#include "service/log_filter.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace qor::agent::log {
namespace {

struct ThresholdCase {
  const char* filter;
  const char* target;
  std::optional<Level> threshold;
};

TEST(LogFilter, LongestMatchingTargetWinsThenTheBareLevel) {
  const ThresholdCase cases[] = {
      {"info,qor_agent=debug", "qor_agent::ipc", Level::Debug},
      {"info,qor_agent=debug", "qor_agent", Level::Debug},
      {"info,qor_agent=debug", "asio", Level::Info},
      {"info,qor_agent=debug", "qor_agentx", Level::Info},  // a prefix must end at "::"
      {"qor_agent=debug,qor_agent::ipc=error", "qor_agent::ipc", Level::Error},
      {"qor_agent=debug,qor_agent::ipc=error", "qor_agent::auth", Level::Debug},
      {"qor_agent::ipc=trace", "qor_agent::auth", std::nullopt},  // nothing matches: dropped
      {"warn,qor_agent::auth=off", "qor_agent::auth", std::nullopt},
      {"WARN", "qor_agent::auth", Level::Warn},
      {" error , qor_agent::wfp = trace ", "qor_agent::wfp::engine", Level::Trace},
  };
  for (const auto& c : cases) {
    auto f = Filter::parse(c.filter);
    ASSERT_TRUE(f.has_value()) << c.filter;
    EXPECT_EQ(f->threshold(c.target), c.threshold) << c.filter << " / " << c.target;
  }
}

TEST(LogFilter, RejectsMalformedSpecifications) {
  for (const char* text : {"", " , ", "loud", "qor_agent=loud", "=debug", "qor agent=debug",
                           "info,qor_agent=", "qor_agent"}) {
    EXPECT_FALSE(Filter::parse(text).has_value()) << '"' << text << '"';
  }
}

TEST(LogFilter, DefaultLetsAgentDebugAndOthersInfoThrough) {
  const Filter f = Filter::default_filter();
  EXPECT_TRUE(f.allows(Level::Debug, "qor_agent::service"));
  EXPECT_FALSE(f.allows(Level::Trace, "qor_agent::service"));
  EXPECT_FALSE(f.allows(Level::Debug, "other"));
  EXPECT_TRUE(f.allows(Level::Info, "other"));
}

class FilterEnvironment : public ::testing::Test {
 protected:
  void TearDown() override { ::unsetenv(kFilterEnvVar); }
};

TEST_F(FilterEnvironment, TheVariableReplacesTheDefault) {
  ::setenv(kFilterEnvVar, "error", 1);
  EXPECT_FALSE(Filter::from_environment().allows(Level::Warn, "qor_agent::ipc"));
}

TEST_F(FilterEnvironment, AMalformedVariableFallsBackToTheDefault) {
  ::setenv(kFilterEnvVar, "qor_agent=chatty", 1);
  EXPECT_TRUE(Filter::from_environment().allows(Level::Debug, "qor_agent::ipc"));
  EXPECT_FALSE(Filter::from_environment().allows(Level::Debug, "other"));
}

}  // namespace
}  // namespace qor::agent::log
