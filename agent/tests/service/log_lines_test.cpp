// What reaches a reader of the log: console lines that outside text cannot split or
// colour, and the budget that bounds the lines outsiders can cause.
#include <gtest/gtest.h>

#include <spdlog/details/log_msg.h>

#include <algorithm>
#include <vector>

#include "json_util.h"
#include "service/log_budget.h"
#include "service/log_format.h"

namespace qor::agent::log {
namespace {

std::string console_line(const Fields& fields) {
  const std::string payload = json::dump_compact(fields);
  spdlog::details::log_msg msg(std::chrono::system_clock::time_point{}, spdlog::source_loc{},
                               "qor_agent::ipc", spdlog::level::warn, payload);
  spdlog::memory_buf_t out;
  ConsoleFormatter().format(msg, out);
  return std::string(out.data(), out.size());
}

TEST(ConsoleLines, TextFromOutsideCannotStartALineOrReachTheTerminalRaw) {
  struct Case {
    const char* name;
    std::string message;
    std::string shown;
  } cases[] = {
      {"newline forging a line", "bad token\n1970-01-01T00:00:00.000000Z  INFO qor_agent::ipc: forged",
       "bad token\\n1970-01-01T00:00:00.000000Z  INFO qor_agent::ipc: forged"},
      {"carriage return", "a\rb", "a\\rb"},
      {"tab", "a\tb", "a\\tb"},
      {"terminal escape", "\x1b[2J", "\\u{1b}[2J"},
      {"delete and C1 control", "\x7f\xc2\x9b", "\\u{7f}\\u{9b}"},
      {"line separator", "a\u2028b", "a\\u{2028}b"},
      {"plain text stays", "ключ \\ \"tag\"", "ключ \\ \"tag\""},
  };
  for (const auto& c : cases) {
    const std::string line = console_line(Fields{{"message", c.message}});
    EXPECT_EQ(line, "1970-01-01T00:00:00.000000Z  WARN qor_agent::ipc: " + c.shown + "\n") << c.name;
  }
  const std::string fields = console_line(Fields{{"message", "m"}, {"k\ney", "v\u2028"}});
  EXPECT_EQ(std::count(fields.begin(), fields.end(), '\n'), 1) << fields;
  EXPECT_NE(fields.find(" k\\ney=\"v\\u{2028}\""), std::string::npos) << fields;
}

TEST(LineBudget, WritesTheFirstLinesOfEachWindowAndCountsTheRest) {
  using namespace std::chrono_literals;
  std::vector<std::pair<std::uint64_t, std::chrono::seconds>> summaries;
  LineBudget budget(2, 10s, [&](std::uint64_t n, std::chrono::seconds within) { summaries.emplace_back(n, within); });
  const LineBudget::Clock::time_point t0{};
  struct Step {
    std::chrono::milliseconds at;
    bool admitted;
    std::size_t summaries_after;
  } steps[] = {
      {0ms, true, 0},     {1000ms, true, 0},   {2000ms, false, 0}, {9999ms, false, 0},
      {12500ms, true, 1},  // a new window: the count of the last one comes first
      {13000ms, true, 1}, {14000ms, false, 1},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(budget.admit(t0 + s.at), s.admitted) << s.at.count();
    EXPECT_EQ(summaries.size(), s.summaries_after) << s.at.count();
  }
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_EQ(summaries[0], std::make_pair(std::uint64_t{2}, std::chrono::seconds{13}));
  budget.flush(t0 + 20s);
  ASSERT_EQ(summaries.size(), 2u);
  EXPECT_EQ(summaries[1], std::make_pair(std::uint64_t{1}, std::chrono::seconds{8}));
  budget.flush(t0 + 30s);  // nothing left to report
  EXPECT_EQ(summaries.size(), 2u);
}

}  // namespace
}  // namespace qor::agent::log
