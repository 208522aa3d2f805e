// The agent loop as a whole on a real socket, with session fakes: a task that should run
// until shutdown but ends early must end the agent too, never leave it half-alive.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>

#include "../auth/recording_sessions.h"
#include "app/agent_loop.h"
#include "service/runtime.h"

namespace qor::agent {
namespace {

namespace fs = std::filesystem;

// Lists no session the first time (the initial refresh) and throws afterwards (the
// periodic refresher's first run).
class ThrowingLater final : public auth::SessionProvider {
 public:
  Result<std::vector<auth::SessionId>> active_sessions() override {
    if (calls_++ == 0) return std::vector<auth::SessionId>{};
    throw std::runtime_error("session manager gone");
  }
  std::optional<auth::SessionId> console_session() override { return std::nullopt; }
  Result<auth::SessionId> session_of(const auth::PeerIdentity&) override { return auth::kServicesSession; }

 private:
  std::atomic<int> calls_{0};
};

class AgentLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("qor-loop-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  AgentConfig config(std::shared_ptr<auth::SessionProvider> sessions) const {
    return AgentConfig{(root_ / "agent.sock").string(), root_ / "data",
                       {std::move(sessions), std::make_shared<auth::testing::RecordingWriter>()}};
  }

  // Runs the loop until it ends by itself; nullopt if it did not within the limit.
  std::optional<LoopEnd> run(AgentConfig cfg, ShutdownSignal& shutdown) {
    ReadySignal ready;
    Runtime runtime(2);
    const AgentLoop loop = [cfg](ShutdownSignal& s, ReadySignal& r) { return agent_loop(cfg, s, r); };
    auto done = spawn_agent_loop(runtime, loop, shutdown, ready);
    if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      shutdown.trigger();
      return std::nullopt;
    }
    return done.get();
  }

  fs::path root_;
};

TEST_F(AgentLoopTest, ARefresherThatThrowsEndsTheAgentWithAFailure) {
  ShutdownSignal shutdown;
  auto end = run(config(std::make_shared<ThrowingLater>()), shutdown);
  ASSERT_TRUE(end.has_value()) << "the agent kept running without its refresher";
  ASSERT_TRUE(end->joined);
  ASSERT_FALSE(end->returned);
  EXPECT_EQ(end->returned.error().to_string(), "session refresher: session manager gone");
  // The listener was stopped with it: a half-alive agent serves nobody.
  EXPECT_FALSE(fs::exists(root_ / "agent.sock"));
}

}  // namespace
}  // namespace qor::agent
