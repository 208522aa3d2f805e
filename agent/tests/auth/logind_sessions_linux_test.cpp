// Which logind sessions count: only seat0's foreground session, with what logind says
// played by a fake (logind does not run where the tests run).
#include "auth/logind_sessions.h"

#include <gtest/gtest.h>

#include "auth/refresh.h"
#include "recording_sessions.h"

namespace qor::agent::auth {
namespace {

class FakeLogind final : public LoginSessionSource {
 public:
  std::map<std::string, std::string> seat_foreground;  // seat -> session
  std::map<pid_t, std::string> process_session;       // pid -> session; others in none
  std::map<std::string, uid_t> session_user;
  std::optional<std::string> failure;  // every query fails with this

  Result<std::optional<std::string>> active_session_of_seat(const std::string& seat) override {
    if (failure) return Error(*failure);
    auto it = seat_foreground.find(seat);
    if (it == seat_foreground.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }
  Result<std::optional<std::string>> session_of_process(pid_t pid) override {
    if (failure) return Error(*failure);
    auto it = process_session.find(pid);
    if (it == process_session.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }
  Result<uid_t> user_of_session(const std::string& session) override {
    if (failure) return Error(*failure);
    auto it = session_user.find(session);
    if (it == session_user.end()) return Error("No such device or address");
    return it->second;
  }
};

constexpr pid_t kConsoleShell = 100;
constexpr pid_t kSshShell = 200;
constexpr pid_t kDaemon = 300;

class LogindSessionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A desktop user at the console (session 3), someone else logged in over SSH
    // (session 5, active too, but on no seat), and a daemon in no session at all.
    logind_->seat_foreground = {{"seat0", "3"}, {"seat1", "7"}};
    logind_->process_session = {{kConsoleShell, "3"}, {kSshShell, "5"}};
    logind_->session_user = {{"3", 65534}, {"5", 0}, {"7", 0}};
  }
  SessionId session_of(pid_t pid) { return *sessions_->session_of(PeerIdentity{.pid = static_cast<std::uint64_t>(pid)}); }

  std::shared_ptr<FakeLogind> logind_ = std::make_shared<FakeLogind>();
  std::shared_ptr<LogindSessions> sessions_ = std::make_shared<LogindSessions>(logind_);
};

TEST_F(LogindSessionsTest, OnlySeat0sForegroundSessionIsActiveAndIsTheConsole) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> seats;
    std::vector<SessionId> active;
    std::optional<SessionId> console;
  };
  const Case cases[] = {
      {"a user at the console", {{"seat0", "3"}, {"seat1", "7"}}, {3}, 3},
      {"the console switched to another user", {{"seat0", "4"}}, {4}, 4},
      {"nobody at the console", {{"seat1", "7"}}, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logind_->seat_foreground = c.seats;
    auto active = sessions_->active_sessions();
    ASSERT_TRUE(active.ok());
    EXPECT_EQ(*active, c.active);
    EXPECT_EQ(sessions_->console_session(), c.console);
  }
}

TEST_F(LogindSessionsTest, AClientsSessionComesFromItsProcess) {
  EXPECT_EQ(session_of(kConsoleShell), 3u);
  EXPECT_EQ(session_of(kSshShell), 5u);
  EXPECT_NE(session_of(kSshShell), sessions_->console_session());
  EXPECT_EQ(session_of(kDaemon), kServicesSession);
}

TEST_F(LogindSessionsTest, TextualSessionNamesGetStableIdsOfTheirOwn) {
  logind_->seat_foreground = {{"seat0", "c2"}};
  logind_->process_session[kConsoleShell] = "c2";
  const auto console = sessions_->console_session();
  ASSERT_TRUE(console);
  EXPECT_GE(*console, 0x80000000u);
  EXPECT_EQ(session_of(kConsoleShell), *console);
  EXPECT_EQ(sessions_->active_sessions().value(), std::vector<SessionId>{*console});
}

TEST_F(LogindSessionsTest, AFailingLogindFailsTheListingAndMakesNobodyTheConsole) {
  logind_->failure = "Connection refused";
  const auto active = sessions_->active_sessions();
  ASSERT_FALSE(active.ok());
  EXPECT_EQ(active.error().to_string(), "Connection refused");
  EXPECT_EQ(sessions_->console_session(), std::nullopt);
  EXPECT_FALSE(sessions_->session_of(PeerIdentity{.pid = kConsoleShell}).ok());
}

TEST_F(LogindSessionsTest, TheUserOfANamedSessionIsLookedUp) {
  ASSERT_TRUE(sessions_->console_session());
  auto user = sessions_->user_of(3);
  ASSERT_TRUE(user.ok()) << user.error().to_string();
  EXPECT_EQ(user->uid, 65534u);
  EXPECT_FALSE(sessions_->user_of(9).ok());  // never named by logind
}

TEST_F(LogindSessionsTest, TokensGoToTheConsoleSessionAloneAndFollowItWhenItSwitches) {
  auto store = std::make_shared<TokenStore>();
  auto writer = std::make_shared<testing::RecordingWriter>();
  TokenIssuer issuer(store, SessionPlatform{sessions_, writer});

  ASSERT_TRUE(testing::refresh_now(issuer).ok());
  EXPECT_TRUE(store->has(3));
  EXPECT_FALSE(store->has(5));  // the SSH session
  EXPECT_FALSE(store->has(7));  // another seat's
  EXPECT_TRUE(writer->tokens_for(5).empty());

  logind_->seat_foreground = {{"seat0", "4"}};
  ASSERT_TRUE(testing::refresh_now(issuer).ok());
  EXPECT_FALSE(store->has(3));
  EXPECT_TRUE(store->has(4));
}

}  // namespace
}  // namespace qor::agent::auth
