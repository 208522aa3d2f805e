// AgentClient against a scripted agent on a real socket: the replies and failures a
// real agent cannot be made to give.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>

#include <nlohmann/json.hpp>

#include "core/async/task.h"
#include "core/vpn/agent_client.h"
#include "support/agent_result_matchers.h"
#include "support/fake_agent_server.h"
#include "support/fake_service_control.h"
#include "agent_pipe_facts.h"
#include "scoped_env.h"

namespace qor::client {
namespace {

using namespace std::chrono_literals;
using testing::FakeAgentServer;
using testing::FakeServiceControl;
using testing::outcomeOf;
using async::waitFor;

// The temporary directory serves as LOCALAPPDATA. The token is read from com.qor/agent.tok inside
// it, and the agent's socket lives there too.
class AgentClientFakeTest : public ::testing::Test {
 protected:
  // dir_ is declared before localAppData_, so it already exists when its path is read here;
  // swapping the declarations would break this.
  AgentClientFakeTest() : localAppData_("LOCALAPPDATA", dir_.path().toStdString()) {
    // The token file ends in a newline, and the expected handshake carries "tok-123" without it,
    // so the client is expected to trim it.
    writeToken("tok-123\n");
  }

  // Truncate replaces any earlier content. The ASSERT only returns from this function, not from
  // the calling test.
  void writeToken(const QByteArray& content) {
    QDir(dir_.path()).mkpath(QStringLiteral("com.qor"));
    QFile file(dir_.filePath(QStringLiteral("com.qor/agent.tok")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
  }

  std::string socketPath() const { return dir_.filePath(QStringLiteral("agent.sock")).toStdString(); }

  // A 300 ms open deadline and start wait keep the failure paths short; tests that need the real
  // wait pass 5000 ms.
  AgentClient makeClient(std::chrono::milliseconds openDeadline = 300ms) {
    AgentClient::Options options;
    options.pipePath = socketPath();
    options.service = service_;
    options.ipc.openDeadline = openDeadline;
    options.startWait = 300ms;
    // The client logs into this fixture's log_, which must outlive the client.
    options.log = &log_;
    return AgentClient(options);
  }

  // Matches exactly one message text on the "agent" channel at the given level.
  bool logged(NetworkLogLevel level, const QString& message) const {
    for (const auto& entry : log_.entries()) {
      if (entry.level == level && entry.channel == QStringLiteral("agent") && entry.message == message)
        return true;
    }
    return false;
  }

  QTemporaryDir dir_;
  test_support::ScopedEnv localAppData_;
  NetworkLog log_;
  // Shared with every client made in a test, so the start and query counters add up across loop
  // iterations.
  std::shared_ptr<FakeServiceControl> service_ = std::make_shared<FakeServiceControl>();
};

// Without a token the client only asks whether the agent would serve it at all: an
// empty handshake carries no secret, and no request or service start follows.
TEST_F(AgentClientFakeTest, MissingOrBlankTokenGivesNotRunningWithoutARequestOrAStart) {
  FakeAgentServer server(socketPath(), FakeAgentServer::answering("{\"ok\":true,\"result\":\"pong\"}\n"));
  ASSERT_TRUE(server.start());
  // A null array stands for a missing file, and a whitespace-only file for a blank token; both
  // must give the same outcome.
  for (const QByteArray& content : {QByteArray(), QByteArray(" \n\t \r\n")}) {
    if (content.isNull()) QFile::remove(dir_.filePath(QStringLiteral("com.qor/agent.tok")));
    else writeToken(content);
    auto client = makeClient();
    EXPECT_EQ(outcomeOf(waitFor(client.ping())),
              "not running: agent token not yet provisioned for this session");
  }
  // Each of the two clients sent exactly one line, the handshake with an empty token, and no
  // request.
  EXPECT_EQ(server.lines(), (std::vector<std::string>(
                                2, R"({"id":"auth","method":"auth","params":{"token":""}})")));
  EXPECT_EQ(service_->queries.load() + service_->starts.load(), 0);
  // The log names the file that was looked for, so the reader knows where it should be.
  EXPECT_TRUE(logged(NetworkLogLevel::error,
                     QStringLiteral("no auth token in ") + dir_.filePath(QStringLiteral("com.qor/agent.tok"))));
}

TEST_F(AgentClientFakeTest, SendsTheHandshakeThenOneRequestWithKeysInOrder) {
  FakeAgentServer server(socketPath(), FakeAgentServer::answering("{\"ok\":true,\"result\":{\"accepted\":true}}\n"));
  ASSERT_TRUE(server.start());
  auto client = makeClient();
  const auto result = waitFor(client.updateApply(QStringLiteral("https://dl.test/a.zip"),
                                                 QStringLiteral("ab"), QStringLiteral("sg"),
                                                 QStringLiteral("0.2.0")));
  ASSERT_EQ(outcomeOf(result), "ok");
  const auto lines = server.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], R"({"id":"auth","method":"auth","params":{"token":"tok-123"}})");
  // ordered_json keeps the keys in the order they were sent, so the order itself can be checked.
  const auto request = nlohmann::ordered_json::parse(lines[1]);
  std::vector<std::string> keys;
  for (const auto& item : request.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "method", "params"}));
  EXPECT_TRUE(request["id"].is_string());
  EXPECT_EQ(request["method"], "update.apply");
  // The parameters are expected in the order the call takes them: url, sha256, sig, version.
  EXPECT_EQ(request["params"].dump(),
            R"({"url":"https://dl.test/a.zip","sha256":"ab","sig":"sg","version":"0.2.0"})");
  EXPECT_TRUE(logged(NetworkLogLevel::info, QStringLiteral("→ update.apply")));
  EXPECT_TRUE(logged(NetworkLogLevel::info, QStringLiteral("← update.apply ok")));
}

TEST_F(AgentClientFakeTest, RequestWithoutParamsLeavesTheKeyOut) {
  FakeAgentServer server(socketPath(), FakeAgentServer::answering("{\"ok\":true,\"result\":\"pong\"}\n"));
  ASSERT_TRUE(server.start());
  auto client = makeClient();
  ASSERT_EQ(outcomeOf(waitFor(client.ping())), "ok");
  // The second line is the request that follows the handshake.
  EXPECT_FALSE(nlohmann::json::parse(server.lines().at(1)).contains("params"));
}

TEST_F(AgentClientFakeTest, RefusedHandshakeNeverWritesTheRequest) {
  struct Case {
    std::string reply;
    std::string outcome;
  };
  // The cases cover a refusal with an id, one without an id, a refusal with no error text, an "ok"
  // given as a string, and a line that is not JSON. Each outcome gets "auth: " added.
  const Case cases[] = {
      {"{\"id\":\"auth\",\"ok\":false,\"error\":\"auth: bad token\"}\n", "rpc error: auth: bad token"},
      {"{\"ok\":false,\"error\":\"token expired\"}\n", "rpc error: auth: token expired"},
      {"{\"ok\":false}\n", "rpc error: auth: unknown"},
      {"{\"ok\":\"true\"}\n", "rpc error: auth: unknown"},
      {"hello\n", "rpc error: auth: unexpected response: hello"},
  };
  for (const Case& c : cases) {
    // The server answers only the handshake, so a second line would show up only if the client
    // wrote its request anyway.
    FakeAgentServer server(socketPath(), [&](int index, const std::string&) {
      return index == 0 ? c.reply : std::string();
    });
    ASSERT_TRUE(server.start());
    auto client = makeClient();
    EXPECT_EQ(outcomeOf(waitFor(client.state())), c.outcome) << c.reply;
    EXPECT_EQ(server.lines().size(), 1u) << "only the handshake was sent";
  }
  // The log line comes from the first case.
  EXPECT_TRUE(logged(NetworkLogLevel::error, QStringLiteral("✗ state: auth: bad token")));
}

TEST_F(AgentClientFakeTest, OkWithoutResultGivesEachOperationsDefault) {
  FakeAgentServer server(socketPath(), FakeAgentServer::answering("{\"id\":\"1\",\"ok\":true}\n"));
  ASSERT_TRUE(server.start());
  auto client = makeClient();
  // The first alternative of the result holds the value on success.
  auto value = [](auto result) { return std::get<0>(result).value; };
  // The expected defaults are: connect gives an empty string; disconnect, engage and apply give
  // true; disengage gives false; logs give an empty list; and the update status gives phase
  // "idle".
  EXPECT_EQ(value(waitFor(client.connect({{"inbounds", nlohmann::ordered_json::array()}}))), QString());
  EXPECT_EQ(value(waitFor(client.disconnect())), true);
  EXPECT_EQ(value(waitFor(client.killSwitchEngage())), true);
  EXPECT_EQ(value(waitFor(client.killSwitchDisengage())), false);
  EXPECT_EQ(value(waitFor(client.singboxLogs(80))), QStringList());
  EXPECT_EQ(value(waitFor(client.updateStatus())), (nlohmann::json{{"phase", "idle"}}));
  EXPECT_EQ(value(waitFor(client.updateApply({}, {}, {}, {}))), true);
}

TEST_F(AgentClientFakeTest, ResultsAreParsedByTheirShape) {
  struct Case {
    std::string result;
    std::function<std::string(AgentClient&)> call;
    std::string expected;
  };
  auto text = [](const QString& s) { return s.toStdString(); };
  // A numeric profile hash becomes its text, "42". Only a boolean engaged counts, so the string
  // "true" gives 0. Non-string log lines are dumped as JSON, and a lines value that is not an
  // array gives an empty list. The update status object is passed through as is.
  const Case cases[] = {
      {R"({"profile_hash":"h1"})", [&](AgentClient& c) { return text(std::get<0>(waitFor(c.connect({}))).value); }, "h1"},
      {R"({"profile_hash":42})", [&](AgentClient& c) { return text(std::get<0>(waitFor(c.connect({}))).value); }, "42"},
      {R"({"engaged":"true"})", [](AgentClient& c) { return std::to_string(std::get<0>(waitFor(c.killSwitchEngage())).value); }, "0"},
      {R"({"engaged":true})", [](AgentClient& c) { return std::to_string(std::get<0>(waitFor(c.killSwitchDisengage())).value); }, "1"},
      {R"({"lines":["a",7,{"k":1}]})", [&](AgentClient& c) { return text(std::get<0>(waitFor(c.singboxLogs(3))).value.join('|')); }, "a|7|{\"k\":1}"},
      {R"({"lines":"a"})", [&](AgentClient& c) { return text(std::get<0>(waitFor(c.singboxLogs(3))).value.join('|')); }, ""},
      {R"({"phase":"downloading","progress":3})", [](AgentClient& c) { return std::get<0>(waitFor(c.updateStatus())).value.dump(); }, R"({"phase":"downloading","progress":3})"},
      {R"({"accepted":false})", [](AgentClient& c) { return std::to_string(std::get<0>(waitFor(c.updateApply({}, {}, {}, {}))).value); }, "0"},
  };
  for (const Case& c : cases) {
    FakeAgentServer server(socketPath(), FakeAgentServer::answering("{\"ok\":true,\"result\":" + c.result + "}\n"));
    ASSERT_TRUE(server.start());
    auto client = makeClient();
    EXPECT_EQ(c.call(client), c.expected) << c.result;
  }
}

TEST_F(AgentClientFakeTest, OnlyABooleanTrueCountsAsOk) {
  struct Case {
    std::string reply;
    std::string outcome;
    QString logLine;
  };
  // A string "ok" has no error, so a generic message is given and "?" is logged. An error object
  // is dumped as JSON, for example {"code":5}.
  const Case cases[] = {
      {R"({"ok":"true","result":"pong"})", "rpc error: agent returned ok=false without error", QStringLiteral("✗ ping: ?")},
      {R"({"ok":false,"error":"unknown method: ping"})", "rpc error: unknown method: ping", QStringLiteral("✗ ping: unknown method: ping")},
      {R"({"ok":1,"error":{"code":5}})", R"(rpc error: {"code":5})", QStringLiteral("✗ ping: {\"code\":5}")},
  };
  for (const Case& c : cases) {
    FakeAgentServer server(socketPath(), FakeAgentServer::answering(c.reply + "\n"));
    ASSERT_TRUE(server.start());
    auto client = makeClient();
    EXPECT_EQ(outcomeOf(waitFor(client.ping())), c.outcome);
    EXPECT_TRUE(logged(NetworkLogLevel::error, c.logLine)) << c.logLine.toStdString();
  }
}

TEST_F(AgentClientFakeTest, LongResponseLineIsReadWholeAndBytesAfterTheNewlineIgnored) {
  const std::string prefix = R"({"ok":true,"result":")";
  const std::string suffix = R"("})";
  // The payload is sized so that the first line, without its newline, is exactly 6000 bytes.
  const std::string payload(6000 - prefix.size() - suffix.size(), 'x');
  FakeAgentServer server(socketPath(),
                         FakeAgentServer::answering(prefix + payload + suffix + "\n{\"ok\":false}\ntrailing"));
  ASSERT_TRUE(server.start());
  auto client = makeClient();
  const auto result = waitFor(client.ping());
  ASSERT_EQ(outcomeOf(result), "ok");
  // Only the first line counts: the following {"ok":false} line and the trailing bytes do not
  // change the result.
  EXPECT_EQ(std::get<0>(result).value.toStdString(), payload);
}

TEST_F(AgentClientFakeTest, BrokenExchangeIsAnIpcFailure) {
  struct Case {
    std::string reply;  // empty: the agent hangs up without answering
    std::string outcome;
  };
  // The cases are a JSON array instead of an object, a hang-up with nothing sent, which gives
  // invalid JSON with empty text, and a result whose bytes are not valid UTF-8.
  const Case cases[] = {
      {"[1,2]\n", "rpc error: IPC failed: agent returned non-map JSON: [1,2]"},
      {"", "rpc error: IPC failed: agent returned invalid JSON: "},
      {"{\"ok\":true,\"result\":\"\xC3\x28\"}\n", "rpc error: IPC failed: response is not valid UTF-8"},
  };
  for (const Case& c : cases) {
    FakeAgentServer server(socketPath(), FakeAgentServer::answering(c.reply));
    ASSERT_TRUE(server.start());
    auto client = makeClient();
    EXPECT_EQ(outcomeOf(waitFor(client.ping())), c.outcome);
  }
  EXPECT_TRUE(logged(NetworkLogLevel::error,
                     QStringLiteral("IPC failed for ping: agent returned non-map JSON: [1,2]")));
}

// --- unreachable pipe: retries, auto-start, service outcomes ---

TEST_F(AgentClientFakeTest, AbsentPipeIsRetriedForFiveSecondsThenTheServiceIsStarted) {
  // The server is not started yet, so the pipe is absent until the service start brings it up.
  FakeAgentServer server(socketPath(), FakeAgentServer::answering("{\"ok\":true,\"result\":\"pong\"}\n"));
  service_->onStarted = [&] { server.start(); };
  auto client = makeClient(5000ms);  // the default deadline
  const auto result = waitFor(client.ping());

  EXPECT_EQ(outcomeOf(result), "ok");
  EXPECT_EQ(service_->starts.load(), 1);
  // The attempts made before the start never connected, so the single connection is the retried
  // request.
  EXPECT_EQ(server.connections(), 1) << "the request is re-sent exactly once";
  EXPECT_EQ(server.lines().size(), 2u);
  EXPECT_TRUE(logged(NetworkLogLevel::warn, QStringLiteral("pipe missing — attempting auto-start of qor-agent")));
  EXPECT_TRUE(logged(NetworkLogLevel::info, QStringLiteral("auto-start succeeded — retrying ping")));
}

TEST_F(AgentClientFakeTest, BusyPipeTakesTheAutoStartPathToo) {
  // A socket exists at the path but nobody accepts on it; the test expects this to lead to a start
  // just as an absent pipe does.
  ASSERT_TRUE(testing::makeRefusingSocket(socketPath()));
  FakeAgentServer server(socketPath(), FakeAgentServer::answering("{\"ok\":true,\"result\":\"pong\"}\n"));
  service_->onStarted = [&] { server.start(); };
  auto client = makeClient();
  EXPECT_EQ(outcomeOf(waitFor(client.ping())), "ok");
  EXPECT_EQ(service_->starts.load(), 1);
  EXPECT_EQ(server.connections(), 1);
}

TEST_F(AgentClientFakeTest, PipeThatAppearsBeforeTheDeadlineIsUsedWithoutAStart) {
  FakeAgentServer server(socketPath(), FakeAgentServer::answering("{\"ok\":true,\"result\":\"pong\"}\n"));
  // The pipe appears 200 ms in, well inside the 5000 ms deadline, so the client is expected to
  // keep waiting for it and not start the service.
  QTimer::singleShot(200, [&] { server.start(); });
  auto client = makeClient(5000ms);
  EXPECT_EQ(outcomeOf(waitFor(client.ping())), "ok");
  EXPECT_EQ(service_->starts.load(), 0);
  EXPECT_EQ(service_->queries.load(), 1) << "asked once, when no pipe was there at all";
}

TEST_F(AgentClientFakeTest, SecondUnreachablePipeGivesNotRunningWithoutASecondStart) {
  // The started service leaves a socket nobody serves: the wait for the pipe succeeds,
  // the retried request cannot connect.
  service_->onStarted = [this] { testing::makeRefusingSocket(socketPath()); };
  auto client = makeClient();
  // The retried connect fails with the 300 ms deadline from makeClient.
  EXPECT_EQ(outcomeOf(waitFor(client.ping())), "not running: connect timed out after 300ms");
  EXPECT_EQ(service_->starts.load(), 1);
  // Two queries were made but only one start, so the second failure ends the call without starting
  // again.
  EXPECT_EQ(service_->queries.load(), 2);
  EXPECT_TRUE(logged(NetworkLogLevel::error, QStringLiteral("service not running after auto-start: "
                                                            "connect timed out after 300ms")));
}

TEST_F(AgentClientFakeTest, FailedStartGivesNotRunningWithTheReason) {
  using Kind = platform::ServiceStartOutcome::Kind;
  struct Case {
    platform::ServiceStartOutcome start;
    std::string reason;  // what the caller is told after "auto-start of qor-agent failed: "
    QString logLine;     // empty: the start succeeded but the pipe never appeared
  };
  // The cases are a refusal with exit code and message, a refusal with no message, a program that
  // could not be run, and a start whose pipe never appeared.
  const Case cases[] = {
      {{Kind::refused, 1, "System has not been booted with systemd as init system (PID 1). Can't operate."},
       "fakectl start exit=1: System has not been booted with systemd as init system (PID 1). Can't operate.",
       QStringLiteral("fakectl start exit=1: System has not been booted with systemd as init system (PID 1). "
                      "Can't operate.")},
      {{Kind::refused, 5, ""}, "fakectl start exit=5", QStringLiteral("fakectl start exit=5")},
      {{Kind::spawnFailed, 0, "no such program"}, "fakectl could not be run: no such program",
       QStringLiteral("fakectl spawn failed: no such program")},
      {{Kind::started, 0, ""},
       "fakectl started the service, but its pipe did not appear within 300ms "
       "(connect timed out after 300ms)",
       QString()},
  };
  for (const Case& c : cases) {
    service_->startOutcome = c.start;
    auto client = makeClient();
    EXPECT_EQ(outcomeOf(waitFor(client.ping())), "not running: auto-start of qor-agent failed: " + c.reason);
    // Refusals are expected at warn level and the other failures at error level.
    if (!c.logLine.isEmpty()) {
      EXPECT_TRUE(logged(c.start.kind == Kind::refused ? NetworkLogLevel::warn : NetworkLogLevel::error,
                         c.logLine))
          << c.logLine.toStdString();
    }
  }
  // One start per case, counted on the shared fake across all four iterations.
  EXPECT_EQ(service_->starts.load(), 4);
  EXPECT_TRUE(logged(NetworkLogLevel::error, QStringLiteral("auto-start failed (no permission or crashed start)")));
}

// Without the service no agent can appear, so the client neither waits for the pipe nor
// starts anything: with an hour to open the pipe and an hour to wait after a start, the
// call still answers at once.
TEST_F(AgentClientFakeTest, UninstalledServiceIsReportedAtOnceWithoutAStart) {
  service_->installed = false;
  AgentClient::Options options;
  options.pipePath = socketPath();
  options.service = service_;
  // Hour-long deadlines would make the test hang if the client waited at all, so the outcome
  // arriving shows that no wait happened.
  options.ipc.openDeadline = std::chrono::hours(1);
  options.startWait = std::chrono::hours(1);
  options.log = &log_;
  AgentClient client(options);
  EXPECT_EQ(outcomeOf(waitFor(client.ping())), "not installed");
  EXPECT_EQ(service_->starts.load(), 0);
  // A single query reveals the missing install; nothing else is asked.
  EXPECT_EQ(service_->queries.load(), 1);
  EXPECT_TRUE(logged(NetworkLogLevel::error, QStringLiteral("service NOT INSTALLED")));
}

// --- the agent's refusals before any request ---

// The agent refuses a caller outside the console session before it reads a byte, then
// closes; the caller is told that, with or without a token, and never "not running".
TEST_F(AgentClientFakeTest, CallerOutsideTheConsoleSessionIsToldSo) {
  const std::string refusal(agent_pipe::kSessionRefusalLine);
  struct Case {
    const char* what;
    bool withToken;
    FakeAgentServer::Script script;
  };
  // The refusal is either sent on connect before the server closes, or sent as the reply to the
  // handshake.
  const Case cases[] = {
      {"refused on connect, with a token", true, FakeAgentServer::greetingAndClosing(refusal)},
      {"refused on connect, without a token", false, FakeAgentServer::greetingAndClosing(refusal)},
      {"refused at the request", true, FakeAgentServer::answering(refusal)},
  };
  for (const Case& c : cases) {
    // This token has no trailing newline, unlike the fixture's default.
    if (c.withToken) writeToken("tok-123");
    else QFile::remove(dir_.filePath(QStringLiteral("com.qor/agent.tok")));
    FakeAgentServer server(socketPath(), c.script);
    ASSERT_TRUE(server.start());
    auto client = makeClient();
    const auto result = waitFor(client.state());
    EXPECT_EQ(outcomeOf(result),
              "rpc error: unauthorized: session (the agent serves only the user at the console)")
        << c.what;
    const auto* error = std::get_if<AgentRpcError>(&result);
    // Besides the text, the error's cause is expected to mark the caller as not the console user.
    EXPECT_TRUE(error && error->cause == AgentRpcError::Cause::notConsoleUser) << c.what;
  }
  // A refusal must never lead to a service query or start.
  EXPECT_EQ(service_->queries.load() + service_->starts.load(), 0);
  EXPECT_TRUE(logged(NetworkLogLevel::error, QStringLiteral("✗ state: unauthorized: session")));
}

}  // namespace
}  // namespace qor::client
