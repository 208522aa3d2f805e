// The engine as a real agent running as root starts it: its own account, the tunnel's
// capabilities only, no new privileges, a clean environment and only its standard
// streams.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "agent_harness.h"
#include "child_process.h"
#include "proc_view.h"

namespace qor::agent {
namespace {

namespace fs = std::filesystem;
using testing_support::AgentProcess;

constexpr const char* kProfile =
    R"({"method":"connect","params":{"profile":{"inbounds":[{"type":"tun","tag":"tun-in"}],"outbounds":[{"type":"direct","tag":"direct"}]}}})";

struct Account {
  std::uint32_t uid;
  std::uint32_t gid;
};

std::optional<Account> engine_account() {
  const passwd* entry = ::getpwnam("qor-engine");
  if (entry == nullptr) return std::nullopt;
  return Account{entry->pw_uid, entry->pw_gid};
}

// Creates the account the way setup and the packages do; the output when that fails.
std::string create_engine_account() {
  auto script = process::ChildProcess::spawn("/bin/sh", {QOR_CREATE_ENGINE_USER});
  if (!script) return script.error().to_string();
  auto run = process::run_to_end(*script);
  if (!run) return run.error().to_string();
  return run->out + run->err;
}

class EngineConfinement : public testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "only an agent running as root starts the engine as its own user";
    account_ = engine_account();
    if (!account_) {
      const std::string output = create_engine_account();
      account_ = engine_account();
      if (!account_) GTEST_SKIP() << "cannot create the engine account qor-engine: " << output;
    }
    root_ = fs::temp_directory_path() / ("qor-ec-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override {
    if (!root_.empty()) fs::remove_all(root_);
  }

  std::optional<Account> account_;
  fs::path root_;
};

TEST_F(EngineConfinement, TheEngineRunsAsItsOwnUserWithOnlyTheTunnelCapabilities) {
  AgentProcess agent(root_, QOR_ENGINE_STUB_EXE);
  auto client = agent.client();
  auto answer = client.call_raw(kProfile);
  ASSERT_EQ(answer["ok"], true) << answer.dump();
  const auto logs = client.call("logs")["result"];
  auto pid = testing_support::engine_pid(logs);
  ASSERT_TRUE(pid.has_value());

  // CAP_NET_BIND_SERVICE (10), CAP_NET_ADMIN (12) and CAP_NET_RAW (13), nothing else,
  // not even in the bounding set.
  EXPECT_EQ(test_support::confinement_differences(*pid, account_->uid, account_->gid, "0000000000003400"),
            std::vector<std::string>{});

  // Nothing of the agent's environment (its socket, data folder, NOTIFY_SOCKET, log
  // filter, engine path), and nothing open at start but the three standard streams (the
  // stand-in reports them before it opens anything of its own).
  EXPECT_EQ(test_support::proc_environment(*pid), (std::vector<std::string>{"PATH=/usr/sbin:/usr/bin:/sbin:/bin"}));
  EXPECT_NE(std::find(logs.at("lines").begin(), logs.at("lines").end(), "[out] INFO[0000] inherited descriptors: 0 1 2"),
            logs.at("lines").end())
      << logs.dump();

  // The engine's group may read its configuration; nobody else but root may.
  struct Case {
    fs::path path;
    mode_t mode;
  };
  const fs::path runtime = agent.data_dir() / "runtime";
  for (const auto& c : {Case{runtime, 0750}, Case{runtime / "config.json", 0640}}) {
    struct stat st {};
    ASSERT_EQ(::stat(c.path.c_str(), &st), 0) << c.path;
    EXPECT_EQ(st.st_mode & 07777, c.mode) << c.path;
    EXPECT_EQ(st.st_uid, 0u) << c.path;
    EXPECT_EQ(st.st_gid, account_->gid) << c.path;
  }
  for (const auto& line : agent.log().lines()) {
    EXPECT_EQ(line.find("engine user qor-engine not found"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace qor::agent
