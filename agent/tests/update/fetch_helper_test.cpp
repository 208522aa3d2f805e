// The download helper's side of the agent: its report lines, its command line, and how
// the agent holds a helper to them. Stand-in helpers (shell scripts) misbehave in the
// ways a helper taken over by a hostile server could; the real helper runs in the
// job tests (update_download_test.cpp) and through the agent (update_agent_test.cpp).
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "fetch/fetch_arguments.h"
#include "fetch/fetch_protocol.h"
#include "fetch_account.h"
#include "update/fetch_run.h"

namespace qor::agent::update {
namespace {

namespace fs = std::filesystem;
using namespace fetch;

TEST(FetchReports, ReadBackWhatTheHelperWritesAndRefuseAnythingElse) {
  const Report round_trips[] = {Progress{65536, 0}, Progress{18446744073709551615u, 1}, Done{1},
                                Failed{"download request failed: Could not resolve host: x"}};
  for (const auto& r : round_trips) {
    std::string line = format_report(r);
    ASSERT_EQ(line.back(), '\n');
    line.pop_back();
    EXPECT_EQ(parse_report(line).value(), r) << line;
    EXPECT_EQ(parse_report(line + "\r").value(), r) << "Windows' stderr ends lines with CR LF";
  }
  // One line whatever the text holds, and never longer than the agent reads.
  EXPECT_EQ(format_report(Failed{"a\nb\x1b[31m"}), "error a b [31m\n");
  EXPECT_EQ(format_report(Failed{std::string(10000, 'x')}).size(), kMaxReportLine);

  const char* refused[] = {"",
                           "progress",
                           "progress 1",
                           "progress 1 2 3",
                           "progress -1 2",
                           "progress 1 +2",
                           "progress 18446744073709551616 0",
                           "done",
                           "done 0x10",
                           "done 5 ",
                           "error ",
                           "Done 5",
                           "hello"};
  for (const char* line : refused) {
    EXPECT_FALSE(parse_report(line)) << '"' << line << '"';
  }
}

TEST(FetchArguments, CarryEveryDownloadOptionAndRefuseWhatIsNotTheirs) {
  FetchRequest request{"https://updates.example/p.zip?x=1 2", {}};
  request.options.connect_timeout = std::chrono::seconds(3);
  request.options.stall_timeout = std::chrono::seconds(4);
  request.options.total_timeout = std::chrono::seconds(5);
  request.options.size_cap = 1234;
  request.options.ca_file = "/tmp/ca file.pem";
  request.options.resolve = {"a:443:127.0.0.1", "b:443:127.0.0.2"};
  const auto parsed = parse_fetch_arguments(fetch_arguments(request));
  ASSERT_TRUE(parsed) << parsed.error().to_string();
  EXPECT_EQ(parsed->url, request.url);
  EXPECT_EQ(parsed->options, request.options);

  EXPECT_EQ(parse_fetch_arguments({"--cap", "1"}).error().to_string(), "missing --url");
  EXPECT_EQ(parse_fetch_arguments({"--url", "u", "--cap"}).error().to_string(), "--cap: missing value");
  EXPECT_EQ(parse_fetch_arguments({"--url", "u", "--cap", "1k"}).error().to_string(), "--cap: not a number: 1k");
  EXPECT_EQ(parse_fetch_arguments({"--url", "u", "--proxy", "p"}).error().to_string(), "unknown argument --proxy");
}

// A stand-in helper: a shell script run exactly as the real one would be (as the helper's
// account when the tests run as root), with a 10-byte size cap.
class FetchRun : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("qor-fetch-run-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "update");
    fs::permissions(root_, fs::perms(0755));
    fs::permissions(root_ / "update", fs::perms(0700));
    settings_.download.size_cap = 10;
  }
  void TearDown() override { fs::remove_all(root_); }

  // Runs the script as the helper; what fetch_package answers, and the progress it passed on.
  Result<std::string> run(const std::string& script, std::stop_token stop = {}) {
    const fs::path program = root_ / "helper.sh";
    std::ofstream(program) << "#!/bin/sh\n" << script << "\n";
    fs::permissions(program, fs::perms(0755));
    settings_.fetch_program = program;
    progress_.clear();
    return fetch_package(FetchJob{"https://updates.example/p.zip", settings_, root_ / "update",
                                  [this](std::uint64_t d, std::uint64_t t) {
                                    progress_.emplace_back(d, t);
                                    reported_ = true;
                                  },
                                  stop});
  }

  fs::path root_;
  UpdateSettings settings_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress_;
  std::atomic<bool> reported_{false};  // a progress line came through
};

TEST_F(FetchRun, TakesOnlyBytesTheHelperWroteAndReportedWithinTheCap) {
  auto ok = run("printf hello; printf 'progress 5 5\\ndone 5\\n' >&2");
  ASSERT_TRUE(ok) << ok.error().to_string();
  EXPECT_EQ(*ok, "hello");
  EXPECT_EQ(progress_, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{5, 5}}));
  // One that lingers after its outcome is ended; what it reported still counts.
  auto lingering = run("printf hello; printf 'done 5\\n' >&2; exec /bin/sleep 60");
  ASSERT_TRUE(lingering) << lingering.error().to_string();
  EXPECT_EQ(*lingering, "hello");

  struct Case {
    const char* name;
    const char* script;
    std::string error;
  } cases[] = {
      {"its own failure, word for word", "printf 'error download request failed: timed out\\n' >&2",
       "download request failed: timed out"},
      {"a size it did not write", "printf hello; printf 'done 4\\n' >&2",
       "download helper: reported 4 bytes, the file holds 5"},
      {"an empty body", "printf 'done 0\\n' >&2", "empty package"},
      {"progress past the cap", "printf 'progress 11 0\\n' >&2",
       "download helper: progress 11 of 0 out of order or over the cap"},
      {"progress going back", "printf 'progress 5 0\\nprogress 4 0\\n' >&2",
       "download helper: progress 4 of 0 out of order or over the cap"},
      {"a line of something else", "printf 'hello\\n' >&2", "download helper: unreadable report line (5 bytes)"},
      {"an endless line", "while :; do printf xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx >&2; done",
       "download helper: report line too long"},
      {"no outcome", "exit 7", "download helper: the helper exited with code 7 without an outcome"},
      // The file may not grow past the cap, whatever the helper says: the kernel ends it.
      {"more bytes than the cap", "printf 01234567890; printf 'done 11\\n' >&2",
       "download helper: the helper was killed by signal 25 without an outcome"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = run(c.script);
    ASSERT_FALSE(answer) << *answer;
    EXPECT_EQ(answer.error().to_string(), c.error);
  }
}

TEST_F(FetchRun, AStopRequestEndsTheHelperAndEverythingItLeftBehind) {
  // Only a helper with an account of its own can be swept after: as root or as our own
  // user, what it left in a session of its own is out of the agent's reach.
  std::string why;
  const auto account = update_testing::fetch_account(why);
  if (!account) GTEST_SKIP() << why;
  std::stop_source stop;
  std::jthread requester([&] {
    for (int i = 0; i < 1000 && !reported_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stop.request_stop();
  });
  const auto began = std::chrono::steady_clock::now();
  // A process in a session of its own holds the report pipe as long as it lives.
  auto answer = run("/usr/bin/setsid /bin/sleep 60 & printf 'progress 1 0\\n' >&2; exec /bin/sleep 60",
                    stop.get_token());
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().to_string(), "download cancelled");
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20));
  EXPECT_EQ(update_testing::live_processes_of(account->uid), std::vector<int>{});
}

}  // namespace
}  // namespace qor::agent::update
