// The daily JSON file: member order, the UTC day in the file name, and the switch to a
// new file at midnight UTC, driven by an injected clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>

#include "json_util.h"
#include "service/log.h"
#include "service/logging_setup.h"

namespace qor::agent::log {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

system_clock::time_point utc(int y, unsigned m, unsigned d, hours h, minutes mi, seconds s,
                             microseconds us = microseconds{0}) {
  return sys_days{year{y} / month{m} / day{d}} + h + mi + s + us;
}

std::vector<std::string> lines_of(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("qor-log-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    set_clock([this] { return now_.load(); });
    init_file_logging(dir_, *Filter::parse("info,qor_agent=debug"));
  }
  void TearDown() override {
    shutdown();
    set_clock([] { return system_clock::now(); });
    fs::remove_all(dir_);
  }

  fs::path dir_;
  std::atomic<system_clock::time_point> now_{utc(2026, 3, 1, hours{12}, minutes{0}, seconds{0})};
};

TEST_F(LogFileTest, WritesMembersInOrderWithMicrosecondUtcTimestamps) {
  now_ = utc(2026, 3, 1, hours{9}, minutes{5}, seconds{7}, microseconds{42});
  constexpr Logger kLog{"qor_agent::ipc"};
  kLog.info("ipc: listening on {}", "/run/qor-agent.sock");
  kLog.with_fields(Level::Warn, "engine exited", {{"code", 3}});
  shutdown();

  const auto lines = lines_of(dir_ / "agent.log.2026-03-01");
  ASSERT_EQ(lines.size(), 2u);
  auto first = json::parse_ordered(lines[0]);
  ASSERT_TRUE(first.ok()) << lines[0];
  std::vector<std::string> keys;
  for (const auto& [k, v] : first->items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"timestamp", "level", "fields", "target"}));
  EXPECT_EQ(lines[0],
            R"({"timestamp":"2026-03-01T09:05:07.000042Z","level":"INFO",)"
            R"("fields":{"message":"ipc: listening on /run/qor-agent.sock"},"target":"qor_agent::ipc"})");
  EXPECT_EQ(lines[1],
            R"({"timestamp":"2026-03-01T09:05:07.000042Z","level":"WARN",)"
            R"("fields":{"message":"engine exited","code":3},"target":"qor_agent::ipc"})");
}

TEST_F(LogFileTest, ALineAfterMidnightUtcGoesToTheNextDaysFile) {
  constexpr Logger kLog{"qor_agent::service"};
  now_ = utc(2026, 3, 1, hours{23}, minutes{59}, seconds{59}, microseconds{999999});
  kLog.info("before midnight");
  now_ = utc(2026, 3, 2, hours{0}, minutes{0}, seconds{0});
  kLog.info("after midnight");
  shutdown();

  const auto day1 = lines_of(dir_ / "agent.log.2026-03-01");
  const auto day2 = lines_of(dir_ / "agent.log.2026-03-02");
  ASSERT_EQ(day1.size(), 1u);
  ASSERT_EQ(day2.size(), 1u);
  EXPECT_NE(day1[0].find("before midnight"), std::string::npos);
  EXPECT_NE(day2[0].find("after midnight"), std::string::npos);
}

TEST_F(LogFileTest, AppendsToAnExistingDayFile) {
  { std::ofstream(dir_ / "agent.log.2026-03-01") << "earlier\n"; }
  constexpr Logger kLog{"qor_agent::service"};
  kLog.info("later");
  shutdown();
  const auto lines = lines_of(dir_ / "agent.log.2026-03-01");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "earlier");
}

TEST_F(LogFileTest, TheFilterDropsLinesBelowTheThreshold) {
  constexpr Logger kAgent{"qor_agent::auth"};
  constexpr Logger kOther{"other"};
  kAgent.trace("agent trace");
  kAgent.debug("agent debug");
  kOther.debug("other debug");
  kOther.info("other info");
  shutdown();
  const auto lines = lines_of(dir_ / "agent.log.2026-03-01");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("agent debug"), std::string::npos);
  EXPECT_NE(lines[1].find("other info"), std::string::npos);
}

TEST_F(LogFileTest, EscapesMessagesIntoValidJson) {
  constexpr Logger kLog{"qor_agent::ipc"};
  kLog.info("quote \" backslash \\ newline \n bad \xff end");
  shutdown();
  const auto lines = lines_of(dir_ / "agent.log.2026-03-01");
  ASSERT_EQ(lines.size(), 1u);
  auto parsed = json::parse(lines[0]);
  ASSERT_TRUE(parsed.ok()) << lines[0];
  EXPECT_TRUE((*parsed)["fields"]["message"].get<std::string>().starts_with("quote \" backslash \\ newline \n"));
}

TEST_F(LogFileTest, DailyFilesMoreThanFourteenDaysOldAreRemovedWhenADayBegins) {
  const std::vector<std::string> ours = {"agent.log.2026-02-01", "agent.log.2026-02-14",
                                         "agent.log.2026-02-15", "agent.log.2026-02-28"};
  // Not daily files of ours, whatever their age.
  const std::vector<std::string> others = {"agent.log.2026-02-01.bak", "agent.log.notadate",
                                           "other.log.2026-01-01", "agent.log"};
  for (const auto& name : ours) std::ofstream(dir_ / name) << "old\n";
  for (const auto& name : others) std::ofstream(dir_ / name) << "other\n";
  fs::create_directory(dir_ / "agent.log.2026-01-02");

  constexpr Logger kLog{"qor_agent::service"};
  kLog.info("first line of 2026-03-01");  // keeps 2026-02-15 and later
  shutdown();
  for (const auto& [name, kept] : std::vector<std::pair<std::string, bool>>{
           {"agent.log.2026-02-01", false}, {"agent.log.2026-02-14", false},
           {"agent.log.2026-02-15", true}, {"agent.log.2026-02-28", true},
           {"agent.log.2026-03-01", true}}) {
    EXPECT_EQ(fs::exists(dir_ / name), kept) << name;
  }
  for (const auto& name : others) EXPECT_TRUE(fs::exists(dir_ / name)) << name;
  EXPECT_TRUE(fs::is_directory(dir_ / "agent.log.2026-01-02"));

  // The next day's first line moves the horizon by one day.
  init_file_logging(dir_, *Filter::parse("info"));
  now_ = utc(2026, 3, 2, hours{0}, minutes{0}, seconds{1});
  kLog.info("first line of 2026-03-02");
  shutdown();
  EXPECT_FALSE(fs::exists(dir_ / "agent.log.2026-02-15"));
  EXPECT_TRUE(fs::exists(dir_ / "agent.log.2026-02-28"));
  EXPECT_EQ(lines_of(dir_ / "agent.log.2026-03-02").size(), 1u);
}

}  // namespace
}  // namespace qor::agent::log
