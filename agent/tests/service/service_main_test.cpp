// How the service host ends for each way the agent loop can end: the phases it reports,
// what it returns (the host writes a failure to standard error) and what it logs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "service/logging_setup.h"
#include "service/service_main.h"

namespace qor::agent {
namespace {

namespace fs = std::filesystem;

asio::awaitable<Status> ready_then_throw(ShutdownSignal&, ReadySignal& ready) {
  ready.ready();
  throw std::runtime_error("boom");
  co_return Status{};
}

asio::awaitable<Status> ready_then_fail(ShutdownSignal&, ReadySignal& ready) {
  ready.ready();
  co_return Error("engine gone").context("stop engine");
}

asio::awaitable<Status> end_before_ready(ShutdownSignal&, ReadySignal&) { co_return Status{}; }

asio::awaitable<Status> ready_then_return(ShutdownSignal&, ReadySignal& ready) {
  ready.ready();
  co_return Status{};
}

class ServiceMainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("qor-service-main-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // The data folder may not be writable by others, whatever the umask.
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    if (const char* v = std::getenv("PROGRAMDATA")) saved_ = v;
    ::setenv("PROGRAMDATA", dir_.c_str(), 1);
  }
  void TearDown() override {
    log::shutdown();
    if (saved_.empty()) {
      ::unsetenv("PROGRAMDATA");
    } else {
      ::setenv("PROGRAMDATA", saved_.c_str(), 1);
    }
    fs::remove_all(dir_);
  }

  // Every line written to the daily files, once the writer has drained.
  std::string log_text() {
    log::shutdown();
    std::string all;
    for (const auto& entry : fs::directory_iterator(dir_ / "QOR" / "logs")) {
      std::ifstream in(entry.path());
      all.append(std::istreambuf_iterator<char>(in), {});
    }
    return all;
  }

  fs::path dir_;
  std::string saved_;
};

TEST_F(ServiceMainTest, EachEndOfTheLoopIsReportedAsItsKind) {
  using P = ServicePhase;
  struct Case {
    const char* name;
    AgentLoop loop;
    std::vector<P> phases;
    const char* failure;     // what service_main fails with; nullptr for success
    const char* logged;      // a message the log must hold
    const char* not_logged;  // one it must not
  };
  // Every failure is reported as Failed, so the manager's recovery actions can run.
  const std::vector<Case> cases = {
      {"loop threw", ready_then_throw, {P::StartPending, P::Running, P::Failed},
       "agent_loop join error: boom", "ipc pipe ready, flipping SCM to RUNNING",
       "agent loop returned error"},
      {"loop returned an error", ready_then_fail, {P::StartPending, P::Running, P::Failed},
       "stop engine: engine gone", "agent loop returned error: stop engine: engine gone",
       "agent_loop join error"},
      {"loop ended before ready", end_before_ready, {P::StartPending, P::Failed},
       "ipc loop exited before pipe was ready", "ipc loop exited before pipe was ready",
       "flipping SCM to RUNNING"},
      {"loop ran and returned", ready_then_return, {P::StartPending, P::Running, P::Stopped}, nullptr,
       "QOR.Agent starting (service mode), version 0.1.1", "\"level\":\"ERROR\""},
  };
  for (const Case& c : cases) {
    std::vector<P> phases;
    ServiceHooks hooks;
    hooks.register_control = [](ShutdownSignal&, asio::io_context&) { return Result<ControlRegistration>(nullptr); };
    hooks.report = [&phases](P p) { phases.push_back(p); };
    const Status outcome = service_main(c.loop, hooks);
    EXPECT_EQ(phases, c.phases) << c.name;
    if (c.failure == nullptr) {
      EXPECT_TRUE(outcome) << c.name << ": " << (outcome ? "" : outcome.error().to_string());
    } else {
      ASSERT_FALSE(outcome) << c.name;
      EXPECT_EQ(outcome.error().to_string(), c.failure) << c.name;
    }
    const std::string text = log_text();
    EXPECT_NE(text.find(c.logged), std::string::npos) << c.name << "\n" << text;
    EXPECT_EQ(text.find(c.not_logged), std::string::npos) << c.name << "\n" << text;
    fs::remove_all(dir_ / "QOR");
  }
}

// The controls may fire on the manager's thread at any time; once service_main returns,
// its shutdown signal is gone, so the registration that reaches it must be gone first.
TEST_F(ServiceMainTest, TheControlRegistrationEndsBeforeTheServiceMainReturns) {
  struct Probe {
    bool live = false;
    ShutdownSignal* target = nullptr;
  } probe;
  ServiceHooks hooks;
  hooks.register_control = [&probe](ShutdownSignal& shutdown, asio::io_context&) {
    probe.live = true;
    probe.target = &shutdown;
    return Result<ControlRegistration>(ControlRegistration(nullptr, [&probe](void*) { probe.live = false; }));
  };
  hooks.report = [](ServicePhase) {};
  // A stop control while the agent runs still reaches the signal.
  const AgentLoop stop_from_control = [&probe](ShutdownSignal& shutdown, ReadySignal& ready) -> asio::awaitable<Status> {
    ready.ready();
    EXPECT_TRUE(probe.live);
    probe.target->trigger();
    co_await shutdown.wait();
    co_return Status{};
  };
  EXPECT_TRUE(service_main(stop_from_control, hooks));
  EXPECT_FALSE(probe.live);
}

TEST_F(ServiceMainTest, AFolderOthersCouldChangeEndsTheStartBeforeTheLoopAndAnyLogLine) {
  fs::create_directories(dir_ / "QOR");
  fs::permissions(dir_ / "QOR", fs::perms::all);
  bool ran = false;
  const AgentLoop loop = [&ran](ShutdownSignal& s, ReadySignal& r) {
    ran = true;
    return ready_then_return(s, r);
  };
  std::vector<ServicePhase> phases;
  ServiceHooks hooks;
  hooks.register_control = [](ShutdownSignal&, asio::io_context&) { return Result<ControlRegistration>(nullptr); };
  hooks.report = [&phases](ServicePhase p) { phases.push_back(p); };
  const Status outcome = service_main(loop, hooks);
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(outcome.error().to_string().starts_with("refusing data folder " + (dir_ / "QOR").string() + ": "))
      << outcome.error().to_string();
  // The manager hears the start fail rather than waiting for it.
  EXPECT_EQ(phases, (std::vector<ServicePhase>{ServicePhase::StartPending, ServicePhase::Failed}));
  EXPECT_FALSE(ran);
  EXPECT_FALSE(fs::exists(dir_ / "QOR" / "logs"));
}

}  // namespace
}  // namespace qor::agent
