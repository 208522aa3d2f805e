// The supervisor with a real engine-like child (the stand-in), real files and the
// agent's real log writer.
#include <gtest/gtest.h>

#include <asio/use_future.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "json_util.h"
#include "sandbox/runtime_files.h"
#include "sandbox/sandbox_supervisor.h"
#include "service/log_filter.h"
#include "service/logging_setup.h"
#include "engine_stub_script.h"

namespace qor::agent::sandbox {
namespace {

namespace fs = std::filesystem;
using json::Json;

using qor::test_support::Knobs;

// What the monitor reported, and what the test tells it the state was.
class Observer {
 public:
  explicit Observer(std::optional<std::string> answer) : answer_(std::move(answer)) {}
  ExitObserver callback() {
    return [this](const std::string& message) {
      std::lock_guard lock(mu_);
      messages_.push_back(message);
      cv_.notify_all();
      return answer_;
    };
  }
  // Waits for the first report; the limit only bounds a broken run.
  std::optional<std::string> first() {
    if (wait_for(1) == 0) return std::nullopt;
    std::lock_guard lock(mu_);
    return messages_.front();
  }
  // Waits for `n` reports, bounded the same way; how many came.
  std::size_t wait_for(std::size_t n) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, std::chrono::seconds(30), [&] { return messages_.size() >= n; });
    return messages_.size();
  }
  std::size_t count() {
    std::lock_guard lock(mu_);
    return messages_.size();
  }

 private:
  std::optional<std::string> answer_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> messages_;
};

struct LogLine {
  std::string level;
  std::string target;
  std::string message;
};

class Supervisor : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("qor-supervisor-" + std::to_string(::getpid()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "logs");
    log::init_file_logging(dir_ / "logs", log::Filter::parse("trace").value());
  }
  void TearDown() override {
    log::shutdown();
    fs::remove_all(dir_);
  }

  // A supervisor of the stand-in, told by `knobs` how to misbehave.
  std::unique_ptr<SandboxSupervisor> make(Observer& observer, const Knobs& knobs = {},
                                          IdentityLookup identity = find_engine_identity) {
    SupervisorOptions options;
    options.runtime_dir = dir_ / "runtime";
    const fs::path engine = knobs.empty() ? fs::path(QOR_ENGINE_STUB_EXE) : set_knobs(knobs);
    options.search = [engine] { return EngineSearch{engine, {}}; };
    options.engine_identity = std::move(identity);
    return std::make_unique<SandboxSupervisor>(options, observer.callback());
  }

  // (Re)writes the script in front of the stand-in; a supervisor keeps the engine path it
  // found, so a rewrite changes the knobs of its next start.
  fs::path set_knobs(const Knobs& knobs) {
    return test_support::engine_stub_with_knobs(dir_, QOR_ENGINE_STUB_EXE, knobs);
  }

  static Json profile() {
    return {{"inbounds", {{{"type", "tun"}, {"tag", "tun-in"}}}},
            {"outbounds", {{{"type", "direct"}, {"tag", "direct"}}}}};
  }

  static SandboxSupervisor::StartResult start(SandboxSupervisor& s, const Json& p) {
    return s.async_start(p, asio::use_future).get();
  }
  static bool stop(SandboxSupervisor& s) { return s.async_stop(asio::use_future).get(); }

  // Every line the agent's logger wrote for the supervisor's target, in order.
  std::vector<LogLine> lines() {
    log::shutdown();
    std::vector<LogLine> out;
    for (const auto& entry : fs::directory_iterator(dir_ / "logs")) {
      std::ifstream in(entry.path());
      for (std::string text; std::getline(in, text);) {
        auto j = json::parse(text).value();
        if (j.at("target") != "qor_agent::sandbox::lifecycle") continue;
        out.push_back({j.at("level"), j.at("target"), j.at("fields").at("message")});
      }
    }
    return out;
  }

  fs::path dir_;
};

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(Supervisor, StartsTheEngineWithItsConfigAndStopsItPolitely) {
  Observer observer(std::nullopt);
  auto supervisor = make(observer);
  auto hash = start(*supervisor, profile());
  ASSERT_TRUE(hash.ok()) << hash.error().to_string();
  EXPECT_EQ(*hash, profile_hash(profile()).value());
  EXPECT_TRUE(fs::exists(dir_ / "runtime" / "config.json"));

  auto ring = supervisor->tail(200);
  auto has = [&](const std::string& part) {
    return std::any_of(ring.begin(), ring.end(), [&](auto& l) { return contains(l, part); });
  };
  EXPECT_TRUE(has("[out] INFO[0000] engine stand-in started")) << testing::PrintToString(ring);
  EXPECT_TRUE(has("[err] WARN[0000] engine stand-in carries no traffic"));

  EXPECT_TRUE(stop(*supervisor));
  auto log = lines();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].message, "spawning sing-box exe=" + std::string(QOR_ENGINE_STUB_EXE) +
                                " cfg=" + (dir_ / "runtime" / "config.json").string() +
                                " hash=" + *hash);
  EXPECT_TRUE(log[1].message.starts_with("stopping sing-box pid=Some(")) << log[1].message;
  EXPECT_EQ(log[2].message, "sing-box exited (status=ExitStatus(ExitStatus(0)))");
  EXPECT_EQ(observer.count(), 0u);
}

TEST_F(Supervisor, EngineDyingAtStartupFailsWithItsNewestLines) {
  Observer observer(std::nullopt);
  auto supervisor = make(observer, {{"QOR_ENGINE_STUB_EXIT_CODE", "3"}});
  {
    auto failed = start(*supervisor, profile());
    ASSERT_FALSE(failed.ok());
    const std::string text = failed.error().to_string();
    EXPECT_TRUE(text.starts_with("sing-box exited at startup (status=ExitStatus(ExitStatus(3))); logs:\n"))
        << text;
    // Each stream keeps its order in the ring; across streams, arrival order decides.
    EXPECT_NE(text.find("\n[err] FATAL[0000] exiting with code 3 as asked"), std::string::npos) << text;
  }
  // Nothing was kept of the failed run: a healthy engine starts next.
  set_knobs({});
  EXPECT_TRUE(start(*supervisor, profile()).ok());
  EXPECT_TRUE(stop(*supervisor));
}

TEST_F(Supervisor, RefusesASecondStartWhileRunning) {
  Observer observer(std::nullopt);
  auto supervisor = make(observer);
  ASSERT_TRUE(start(*supervisor, profile()).ok());
  auto second = start(*supervisor, profile());
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().to_string(), "sandbox already running");
  EXPECT_TRUE(stop(*supervisor));
}

TEST_F(Supervisor, AfterTheAgentsStopNoEngineStartsAgain) {
  Observer observer(std::nullopt);
  auto supervisor = make(observer);
  ASSERT_TRUE(start(*supervisor, profile()).ok());
  EXPECT_TRUE(supervisor->async_shut_down(asio::use_future).get());
  // A connect still being served while the agent stops would leave an engine behind.
  auto late = start(*supervisor, profile());
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().to_string(), "the agent is stopping");
  EXPECT_FALSE(stop(*supervisor));
}

TEST_F(Supervisor, ARejectedProfileWritesNothing) {
  Observer observer(std::nullopt);
  auto supervisor = make(observer);
  Json p = profile();
  p["log"] = {{"output", "/etc/cron.d/x"}};
  auto refused = start(*supervisor, p);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().to_string(), "profile rejected: log.output writes a host file");
  EXPECT_FALSE(fs::exists(dir_ / "runtime"));
}

TEST_F(Supervisor, LaterDeathWhileActiveIsReportedAsAnError) {
  Observer observer(std::nullopt);  // the state was connected and is now failed
  auto supervisor =
      make(observer, {{"QOR_ENGINE_STUB_EXIT_CODE", "4"}, {"QOR_ENGINE_STUB_EXIT_AFTER_MS", "900"}});
  ASSERT_TRUE(start(*supervisor, profile()).ok());
  auto message = observer.first();
  ASSERT_TRUE(message.has_value());
  EXPECT_TRUE(message->starts_with("sing-box exited unexpectedly (status=ExitStatus(ExitStatus(4))); logs:\n"))
      << *message;
  EXPECT_TRUE(message->ends_with("exiting with code 4 as asked")) << *message;
  EXPECT_FALSE(stop(*supervisor));  // the monitor already let go of it
  auto log = lines();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().level, "ERROR");
  EXPECT_EQ(log.back().message, *message);
}

// The supervisor's thread ends once the engine it watched is gone; the next connect
// brings a new one, which watches the new engine as the first did.
TEST_F(Supervisor, AfterTheEngineDiedOnItsOwnTheNextStartRunsAndIsWatched) {
  Observer observer(std::nullopt);
  auto supervisor =
      make(observer, {{"QOR_ENGINE_STUB_EXIT_CODE", "4"}, {"QOR_ENGINE_STUB_EXIT_AFTER_MS", "800"}});
  ASSERT_TRUE(start(*supervisor, profile()).ok());
  ASSERT_TRUE(observer.first().has_value());
  ASSERT_TRUE(start(*supervisor, profile()).ok());  // the same knobs: it dies again
  EXPECT_EQ(observer.wait_for(2), 2u) << "the second engine's death went unnoticed";
  set_knobs({});
  ASSERT_TRUE(start(*supervisor, profile()).ok());
  EXPECT_TRUE(stop(*supervisor));
}

TEST_F(Supervisor, LaterDeathAfterTheUserLeftIsOnlyNoted) {
  Observer observer(std::string("Idle"));
  auto supervisor =
      make(observer, {{"QOR_ENGINE_STUB_EXIT_CODE", "4"}, {"QOR_ENGINE_STUB_EXIT_AFTER_MS", "800"}});
  ASSERT_TRUE(start(*supervisor, profile()).ok());
  auto message = observer.first();
  ASSERT_TRUE(message.has_value());
  supervisor.reset();
  auto log = lines();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().level, "INFO");
  EXPECT_EQ(log.back().message, "sing-box exited while state=Idle: " + *message);
}

TEST_F(Supervisor, StopWithoutEngineDoesNothingAndLogsNothing) {
  Observer observer(std::nullopt);
  auto supervisor = make(observer);
  EXPECT_FALSE(stop(*supervisor));
  EXPECT_TRUE(lines().empty());
}

TEST_F(Supervisor, EngineIgnoringTerminationIsForceKilledAfterTheLimit) {
  Observer observer(std::nullopt);
  auto supervisor = make(observer, {{"QOR_ENGINE_STUB_IGNORE_SIGTERM", "1"}});
  ASSERT_TRUE(start(*supervisor, profile()).ok());
  EXPECT_TRUE(stop(*supervisor));
  auto log = lines();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[2].level, "WARN");
  EXPECT_EQ(log[2].message, "sing-box did not exit within 5s, force-killing");
}

TEST_F(Supervisor, MissingEngineFailsWithTheSearchList) {
  Observer observer(std::nullopt);
  SupervisorOptions options;
  options.runtime_dir = dir_ / "runtime";
  options.search = [] { return EngineSearch{std::nullopt, {"/nowhere/sing-box"}}; };
  SandboxSupervisor supervisor(options, observer.callback());
  auto failed = supervisor.async_start(profile(), asio::use_future).get();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().to_string(),
            "sing-box not found; searched: QOR_SINGBOX_EXE, [\"/nowhere/sing-box\"]");
}

TEST_F(Supervisor, DroppingTheSupervisorEndsTheEngine) {
  Observer observer(std::nullopt);
  auto supervisor = make(observer);
  ASSERT_TRUE(start(*supervisor, profile()).ok());
  supervisor.reset();
  auto log = lines();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[2].message, "sing-box exited (status=ExitStatus(ExitStatus(0)))");
}

// The engine's account, as the supervisor finds it (Linux, agent running as root).
class SupervisorAsRoot : public Supervisor {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "only an agent running as root changes the engine's user";
    Supervisor::SetUp();
  }
  static IdentityLookup account(Result<std::optional<EngineIdentity>> answer) {
    return [answer] { return answer; };
  }
};

TEST_F(SupervisorAsRoot, TheEngineAccountMayReadTheConfigurationAndNothingMore) {
  Observer observer(std::nullopt);
  // nobody:nogroup stands in for the engine account; the stand-in only starts when it
  // can read its configuration.
  auto supervisor = make(observer, {}, account(std::optional(EngineIdentity{65534, 65534})));
  auto started = start(*supervisor, profile());
  ASSERT_TRUE(started.ok()) << started.error().to_string();
  struct Case {
    fs::path path;
    mode_t mode;
  };
  for (const auto& c : {Case{dir_ / "runtime", 0750}, Case{dir_ / "runtime" / "config.json", 0640}}) {
    struct stat st {};
    ASSERT_EQ(::stat(c.path.c_str(), &st), 0) << c.path;
    EXPECT_EQ(st.st_mode & 07777, c.mode) << c.path;
    EXPECT_EQ(st.st_uid, 0u) << c.path;
    EXPECT_EQ(st.st_gid, 65534u) << c.path;
  }
  EXPECT_TRUE(stop(*supervisor));
}

TEST_F(SupervisorAsRoot, AMissingEngineAccountIsWarnedAboutOnceAndTheEngineStillRuns) {
  Observer observer(std::nullopt);
  auto supervisor = make(observer, {}, account(std::optional<EngineIdentity>()));
  for (int run = 0; run < 2; ++run) {
    ASSERT_TRUE(start(*supervisor, profile()).ok()) << run;
    EXPECT_TRUE(stop(*supervisor)) << run;
  }
  auto log = lines();
  auto warnings = std::count_if(log.begin(), log.end(), [](const LogLine& l) { return l.level == "WARN"; });
  EXPECT_EQ(warnings, 1);
  EXPECT_EQ(log.front().message, "engine user qor-engine not found; sing-box runs as root");
  // Still owner-only: no other account needs to read the configuration.
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "runtime" / "config.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(SupervisorAsRoot, AnAccountLookupThatFailsStartsNoEngine) {
  Observer observer(std::nullopt);
  auto supervisor = make(observer, {}, account(Error("Input/output error").context("look up user qor-engine")));
  auto failed = start(*supervisor, profile());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().to_string(), "look up user qor-engine: Input/output error");
  EXPECT_FALSE(stop(*supervisor));
}

}  // namespace
}  // namespace qor::agent::sandbox
