#include "ipc/dispatcher.h"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include "ipc/auth_gate.h"

namespace qor::agent::ipc {
namespace {

// The core methods only read whether the kill-switch is engaged; nothing is installed.
class NoFirewall : public wfp::KillSwitchBackend {
 public:
  Result<std::unique_ptr<wfp::InstalledFilters>> engage(const wfp::KillSwitchPolicy&) override {
    return Error("no firewall in this test");
  }
  Result<std::unique_ptr<wfp::InstalledFilters>> find_leftovers() override {
    return std::unique_ptr<wfp::InstalledFilters>();
  }
};

class DispatcherTest : public ::testing::Test {
 protected:
  MethodOutcome call(const std::string& method, Json params = nullptr) {
    Request request{std::nullopt, method, std::move(params)};
    MethodOutcome out;
    asio::co_spawn(io_, dispatcher_.dispatch(request, handles_),
                   [&](std::exception_ptr ex, MethodOutcome o) {
                     if (ex) std::rethrow_exception(ex);
                     out = std::move(o);
                   });
    io_.run();
    io_.restart();
    return out;
  }

  asio::io_context io_;
  Dispatcher dispatcher_ = make_dispatcher();
  static AgentHandles core_handles() {
    AgentHandles h;
    h.state = std::make_shared<SharedAgentState>();
    h.tokens = std::make_shared<auth::TokenStore>();
    h.kill_switch = std::make_shared<wfp::KillSwitchController>(std::make_unique<NoFirewall>(), wfp::EngineIdentity{});
    return h;
  }

  AgentHandles handles_ = core_handles();
};

TEST_F(DispatcherTest, AnswersTheCoreMethods) {
  EXPECT_EQ(call("ping").result, Json("pong"));
  EXPECT_EQ(call("version").result, (Json{{"agent", "0.1.1"}}));
  EXPECT_EQ(call("state").result, (Json{{"kill_switch_engaged", false}, {"state", "idle"}}));
}

TEST_F(DispatcherTest, StateShowsAnEmptyHashWhileConnecting) {
  handles_.state->modify([](AgentState& s) { s = Connecting{"", MonoClock::now()}; });
  EXPECT_EQ(call("state").result,
            (Json{{"kill_switch_engaged", false}, {"profile_hash", ""}, {"state", "connecting"}}));
}

TEST_F(DispatcherTest, NamesOutsideTheTableAreUnknownMethods) {
  for (const char* method : {"nope", "PING", "ping ", "auth", ""}) {
    const MethodOutcome out = call(method);
    EXPECT_FALSE(out.result.has_value()) << method;
    EXPECT_EQ(out.error, std::string("unknown method: ") + method);
  }
}

class AuthGateTest : public ::testing::Test {
 protected:
  void SetUp() override { tokens_.insert(3, std::string(64, 'a')); }
  auth::TokenStore tokens_;
  AuthGate gate_{3};
};

TEST_F(AuthGateTest, RequiresANonEmptyTokenString) {
  for (const Json& params : {Json(nullptr), Json{{"token", ""}}, Json{{"token", 5}}, Json("x"),
                             Json::object()}) {
    EXPECT_EQ(gate_.authenticate(params, tokens_).error, "auth: missing params.token") << params;
  }
  EXPECT_FALSE(gate_.is_open());
}

TEST_F(AuthGateTest, RejectsWrongLengthAndWrongBytes) {
  for (const std::string& token : {std::string(63, 'a'), std::string(65, 'a'),
                                    std::string(63, 'a') + "b", "b" + std::string(63, 'a')}) {
    EXPECT_EQ(gate_.authenticate({{"token", token}}, tokens_).error, "auth: bad token");
  }
  EXPECT_FALSE(gate_.is_open());
}

TEST_F(AuthGateTest, ASessionWithoutATokenIsRejected) {
  AuthGate other(4);
  EXPECT_EQ(other.authenticate({{"token", std::string(64, 'a')}}, tokens_).error, "auth: bad token");
}

TEST_F(AuthGateTest, AFailedAuthAfterASuccessKeepsTheGateOpen) {
  EXPECT_EQ(gate_.authenticate({{"token", std::string(64, 'a')}}, tokens_).result, Json(true));
  EXPECT_EQ(gate_.authenticate({{"token", "wrong"}}, tokens_).error, "auth: bad token");
  EXPECT_TRUE(gate_.is_open());
}

TEST(ConstantTimeEquals, MatchesOnlyIdenticalTexts) {
  EXPECT_TRUE(auth::constant_time_equals("abc", "abc"));
  EXPECT_FALSE(auth::constant_time_equals("abc", "abd"));
  EXPECT_FALSE(auth::constant_time_equals("abc", "ab"));
  EXPECT_TRUE(auth::constant_time_equals("", ""));
}

}  // namespace
}  // namespace qor::agent::ipc
