// The pipe's connection edge cases, byte for byte, against a real agent process running
// in the foreground with root as the console user.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <thread>

#include "agent_fixture.h"

namespace qor::agent::testing {
namespace {

class ConnectionTest : public AgentFixture {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the console user is root, the stranger nobody";
    start_foreground();
  }
};

TEST_F(ConnectionTest, RefusesAClientOfAnotherUidWithExactly45BytesBeforeItSends) {
  const std::string answer = exchange_as(kNobody, kNogroup, socket(), "");
  EXPECT_EQ(answer, kRefusal);
  EXPECT_EQ(answer.size(), 45u);
  EXPECT_NE(console_log().find("rejecting pipe client: session=0 active_console=1"), std::string::npos);
}

TEST_F(ConnectionTest, ARefusedClientGetsNoAnswerToWhatItSends) {
  const std::string answer = exchange_as(kNobody, kNogroup, socket(), auth_line() + "{\"method\":\"ping\"}\n");
  EXPECT_EQ(answer, kRefusal);
}

struct Conversation {
  const char* name;
  std::string sent;      // "TOKEN" stands for the session's token
  std::string expected;  // the whole answer
};

TEST_F(ConnectionTest, AnswersEachConversationByteForByte) {
  const std::string auth = R"({"id":"auth","method":"auth","params":{"token":"TOKEN"}})";
  const std::string ok_auth = "{\"id\":\"auth\",\"ok\":true,\"result\":true}\n";
  const std::string bad_auth = "{\"id\":\"auth\",\"ok\":false,\"error\":\"auth: bad token\"}\n";
  const std::string pong = "{\"ok\":true,\"result\":\"pong\"}\n";
  const Conversation conversations[] = {
      {"gate closed before auth, open after",
       "{\"method\":\"ping\"}\n" + auth + "\n{\"method\":\"ping\"}\n",
       "{\"ok\":false,\"error\":\"unauthorized: must call 'auth' first\"}\n" + ok_auth + pong},
      {"unknown methods are gated too", "{\"id\":3,\"method\":\"nope\"}\n",
       "{\"id\":3,\"ok\":false,\"error\":\"unauthorized: must call 'auth' first\"}\n"},
      {"empty token", "{\"id\":\"auth\",\"method\":\"auth\",\"params\":{\"token\":\"\"}}\n",
       "{\"id\":\"auth\",\"ok\":false,\"error\":\"auth: missing params.token\"}\n"},
      {"no params", "{\"id\":\"auth\",\"method\":\"auth\"}\n",
       "{\"id\":\"auth\",\"ok\":false,\"error\":\"auth: missing params.token\"}\n"},
      {"wrong token", "{\"id\":\"auth\",\"method\":\"auth\",\"params\":{\"token\":\"" + std::string(64, '0') + "\"}}\n",
       bad_auth},
      {"failed auth after success keeps it",
       auth + "\n{\"id\":\"auth\",\"method\":\"auth\",\"params\":{\"token\":\"nope\"}}\n{\"method\":\"ping\"}\n",
       ok_auth + bad_auth + pong},
      {"blank lines get no answer", auth + "\n\n   \r\n\t\n{\"method\":\"ping\"}\n", ok_auth + pong},
      {"unknown method echoes a numeric id", auth + "\n{\"id\":7,\"method\":\"nope\"}\n",
       ok_auth + "{\"id\":7,\"ok\":false,\"error\":\"unknown method: nope\"}\n"},
      {"several requests answered in order",
       auth + "\n{\"id\":1,\"method\":\"version\"}\n{\"id\":2,\"method\":\"state\"}\n{\"id\":3,\"method\":\"ping\"}\n",
       ok_auth + "{\"id\":1,\"ok\":true,\"result\":{\"agent\":\"0.1.1\"}}\n"
                 "{\"id\":2,\"ok\":true,\"result\":{\"kill_switch_engaged\":false,\"state\":\"idle\"}}\n"
                 "{\"id\":3,\"ok\":true,\"result\":\"pong\"}\n"},
      {"a last request without newline is answered", auth + "\n{\"method\":\"ping\"}", ok_auth + pong},
  };
  for (const auto& c : conversations) {
    std::string sent = c.sent;
    for (auto pos = sent.find("TOKEN"); pos != std::string::npos; pos = sent.find("TOKEN")) {
      sent.replace(pos, 5, token());
    }
    EXPECT_EQ(converse(sent), c.expected) << c.name;
  }
}

TEST_F(ConnectionTest, InvalidJsonIsAnsweredWithoutIdAndTheConnectionGoesOn) {
  Client c(socket());
  c.send("not json\n");
  const std::string line = c.read_line();
  EXPECT_TRUE(line.starts_with("{\"ok\":false,\"error\":\"invalid json: ")) << line;
  c.send("{\"id\":9}\n");
  EXPECT_TRUE(c.read_line().starts_with("{\"ok\":false,\"error\":\"invalid json: missing field `method`"));
  c.send(auth_line() + "{\"method\":\"ping\"}\n");
  EXPECT_EQ(c.read_line(), "{\"id\":\"auth\",\"ok\":true,\"result\":true}\n");
  EXPECT_EQ(c.read_line(), "{\"ok\":true,\"result\":\"pong\"}\n");
}

TEST_F(ConnectionTest, ABadTokenIsLoggedAsAWarning) {
  converse("{\"method\":\"auth\",\"params\":{\"token\":\"abc\"}}\n");
  EXPECT_NE(console_log().find("WARN qor_agent::ipc: auth REJECT for session 1: bad token"), std::string::npos)
      << console_log();
}

TEST_F(ConnectionTest, InvalidUtf8EndsOnlyThatConnection) {
  Client other(socket());
  other.send(auth_line());
  ASSERT_EQ(other.read_line(), "{\"id\":\"auth\",\"ok\":true,\"result\":true}\n");

  Client broken(socket());
  broken.send(auth_line() + "{\"method\":\"ping\",\"x\":\"\xff\xfe\"}\n{\"method\":\"ping\"}\n");
  EXPECT_EQ(broken.read_to_end(), "{\"id\":\"auth\",\"ok\":true,\"result\":true}\n");

  other.send("{\"method\":\"ping\"}\n");
  EXPECT_EQ(other.read_line(), "{\"ok\":true,\"result\":\"pong\"}\n");
  EXPECT_EQ(converse(auth_line() + "{\"method\":\"ping\"}\n"),
            "{\"id\":\"auth\",\"ok\":true,\"result\":true}\n{\"ok\":true,\"result\":\"pong\"}\n");
  EXPECT_NE(console_log().find("ipc: client session ended: stream did not contain valid UTF-8"),
            std::string::npos);
}

// Copying, printing or destroying a value recurses once per level, so a value nested this
// deep would take the agent down with every client. The parser refuses it before any
// value is built, whether it comes as the id of a first request or inside a profile.
TEST_F(ConnectionTest, ARequestNested100000LevelsDeepIsRefusedAndTheAgentServesOthers) {
  const std::string ok_auth = "{\"id\":\"auth\",\"ok\":true,\"result\":true}\n";
  const std::string pong = "{\"ok\":true,\"result\":\"pong\"}\n";
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  Client other(socket());
  other.send(auth_line());
  ASSERT_EQ(other.read_line(), ok_auth);

  Client unauthenticated(socket());
  unauthenticated.send("{\"id\":" + deep + ",\"method\":\"auth\"}\n");
  const std::string refused = unauthenticated.read_line();
  EXPECT_TRUE(refused.starts_with("{\"ok\":false,\"error\":\"")) << refused.substr(0, 200);

  Client authenticated(socket());
  authenticated.send(auth_line() + "{\"method\":\"connect\",\"params\":{\"profile\":" + deep + "}}\n");
  EXPECT_EQ(authenticated.read_line(), ok_auth);
  EXPECT_EQ(authenticated.read_line(),
            "{\"ok\":false,\"error\":\"invalid json: invalid JSON at byte 103: nested deeper than 64 "
            "levels\"}\n");
  authenticated.send("{\"method\":\"state\"}\n");
  EXPECT_EQ(authenticated.read_line(),
            "{\"ok\":true,\"result\":{\"kill_switch_engaged\":false,\"state\":\"idle\"}}\n");

  other.send("{\"method\":\"ping\"}\n");
  EXPECT_EQ(other.read_line(), pong);
  EXPECT_EQ(converse(auth_line() + "{\"method\":\"ping\"}\n"), ok_auth + pong);
}

TEST_F(ConnectionTest, ManyClientsAtOnceAreEachServed) {
  std::vector<std::thread> clients;
  std::vector<std::string> answers(16);
  const std::string request = auth_line() + "{\"method\":\"ping\"}\n";
  for (std::size_t i = 0; i < answers.size(); ++i) {
    clients.emplace_back([&, i] { answers[i] = converse(request); });
  }
  for (auto& t : clients) t.join();
  for (const auto& a : answers) {
    EXPECT_EQ(a, "{\"id\":\"auth\",\"ok\":true,\"result\":true}\n{\"ok\":true,\"result\":\"pong\"}\n");
  }
}

TEST_F(ConnectionTest, SigtermStopsTheForegroundAgentCleanly) {
  agent_->signal(SIGTERM);
  EXPECT_EQ(agent_->wait(), 0);
  const std::string log = console_log();
  EXPECT_NE(log.find("agent_loop: shutdown signal received"), std::string::npos) << log;
  EXPECT_NE(log.find("agent_loop: clean exit"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(socket()));
}

// Until `auth` succeeds a connection is a stranger's: it has 10 s and no line over
// 64 KiB. What it is told when the agent closes it, byte for byte.
constexpr const char* kNoAuthInTime = "{\"ok\":false,\"error\":\"unauthorized: no auth within 10 s\"}\n";
constexpr const char* kLineTooLong = "{\"ok\":false,\"error\":\"unauthorized: line over 64 KiB before auth\"}\n";
constexpr const char* kOkAuth = "{\"id\":\"auth\",\"ok\":true,\"result\":true}\n";
constexpr const char* kPong = "{\"ok\":true,\"result\":\"pong\"}\n";
constexpr const char* kPing = "{\"method\":\"ping\"}\n";

TEST_F(ConnectionTest, AOneMebibyteFirstLineIsRefusedAndOthersAreStillServed) {
  Client other(socket());
  other.send(auth_line());
  ASSERT_EQ(other.read_line(), kOkAuth);

  Client big(socket());
  try {
    big.send(std::string(1 << 20, 'x') + "\n");
  } catch (const std::exception&) {
    // Expected: the agent stops reading and closes long before the last byte.
  }
  EXPECT_EQ(big.read_to_end(), kLineTooLong);

  other.send(kPing);
  EXPECT_EQ(other.read_line(), kPong);
  // After auth a line of the same size is just a request.
  const std::string padded = "{\"method\":\"ping\",\"pad\":\"" + std::string(1 << 20, 'x') + "\"}\n";
  EXPECT_EQ(converse(auth_line() + padded), std::string(kOkAuth) + kPong);
  EXPECT_NE(console_log().find("ipc: client session ended: line over 64 KiB before auth"), std::string::npos);
}

TEST_F(ConnectionTest, AConnectionThatDoesNotAuthenticateWithinTenSecondsIsClosed) {
  Client authenticated(socket());
  authenticated.send(auth_line());
  ASSERT_EQ(authenticated.read_line(), kOkAuth);

  const auto opened = std::chrono::steady_clock::now();
  Client silent(socket());
  Client unauthenticated(socket());  // requests before auth are answered, but the clock runs
  unauthenticated.send(kPing);
  EXPECT_EQ(unauthenticated.read_line(), "{\"ok\":false,\"error\":\"unauthorized: must call 'auth' first\"}\n");
  EXPECT_EQ(converse(auth_line() + kPing), std::string(kOkAuth) + kPong);

  EXPECT_EQ(silent.read_to_end(), kNoAuthInTime);
  // A lower bound only: the agent's clock started after our connect.
  EXPECT_GE(std::chrono::steady_clock::now() - opened, std::chrono::seconds(10));
  EXPECT_EQ(unauthenticated.read_to_end(), kNoAuthInTime);

  // The deadline is for authenticating; an authenticated connection stays.
  authenticated.send(kPing);
  EXPECT_EQ(authenticated.read_line(), kPong);
  EXPECT_NE(console_log().find("ipc: client session ended: no auth within 10 s"), std::string::npos);
}

TEST_F(ConnectionTest, AtMost64ConnectionsAreServedAndThe65thWaitsForAFreeOne) {
  std::vector<std::unique_ptr<Client>> held;
  for (int i = 0; i < 64; ++i) {
    held.push_back(std::make_unique<Client>(socket()));
    held.back()->send(auth_line());
    ASSERT_EQ(held.back()->read_line(), kOkAuth) << i;
  }
  Client waiting(socket());  // the kernel queues it; the agent does not accept it yet
  waiting.send(auth_line() + kPing);
  EXPECT_FALSE(waiting.answers_within(std::chrono::milliseconds(500)));

  held.front().reset();
  EXPECT_EQ(waiting.read_line(), kOkAuth);
  EXPECT_EQ(waiting.read_line(), kPong);

  // A listener waiting for a free slot still stops at shutdown.
  agent_->signal(SIGTERM);
  EXPECT_EQ(agent_->wait_for(std::chrono::seconds(30)), 0);
}

class NoConsoleTest : public AgentFixture {};

TEST_F(NoConsoleTest, WithoutAConsoleUserEveryClientIsRefused) {
  if (fs::exists("/run/systemd/system") && fs::exists("/run/systemd/seats")) GTEST_SKIP() << "logind runs here: it decides the console";
  start(options({"--foreground"}));
  Client c(socket());
  EXPECT_EQ(c.read_to_end(), kRefusal);
  EXPECT_FALSE(fs::exists(token_file()));
}

class ConsoleUserTokenTest : public AgentFixture {};

TEST_F(ConsoleUserTokenTest, TheUsersTokenFileIsTheirsAndOpensTheGateForThemOnly) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to write as nobody";
  fs::create_directories(home());
  ASSERT_EQ(::chown(home().c_str(), kNobody, kNogroup), 0);
  start_foreground("nobody");

  const std::string t = token();
  EXPECT_EQ(t.size(), 64u);
  EXPECT_EQ(t.find_first_not_of("0123456789abcdef"), std::string::npos) << t;
  struct stat st{};
  ASSERT_EQ(::stat(token_file().c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kNobody);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  EXPECT_EQ(exchange_as(kNobody, kNogroup, socket(), auth_line() + "{\"method\":\"ping\"}\n"),
            "{\"id\":\"auth\",\"ok\":true,\"result\":true}\n{\"ok\":true,\"result\":\"pong\"}\n");
  // root is not the console user now, so root's clients are the strangers.
  Client c(socket());
  EXPECT_EQ(c.read_to_end(), kRefusal);
}

}  // namespace
}  // namespace qor::agent::testing
