// The agent's named-pipe listener on Windows, with the client's pipe layer on the other
// end: one agent per pipe name, line framing both ways, the console-session refusal line,
// the bound of 64 connections, and the client's check of who serves the pipe.
#include <windows.h>

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "agent_pipe_facts.h"
#include "auth/session_provider.h"
#include "core/platform/agent_ipc.h"
#include "core/platform/agent_pipe.h"
#include "ipc/listener.h"
#include "recording_sessions.h"
#include "win_handle.h"
#include "wine.h"

namespace qor::agent::ipc {
namespace {

namespace client = qor::client::platform;

constexpr const char* kToken = "0123456789abcdef0123456789abcdef";
constexpr const char* kAuthOk = R"({"id":"auth","ok":true,"result":true})";

std::string unique_pipe_name() {
  static std::atomic<int> counter{0};
  return "\\\\.\\pipe\\qor-agent-test-" + std::to_string(GetCurrentProcessId()) + "-" +
         std::to_string(counter++);
}

// A listener on its own pipe name with its own runtime thread; shut down on destruction.
class PipeServer {
 public:
  PipeServer(std::string name, std::shared_ptr<auth::SessionProvider> sessions) : name_(std::move(name)) {
    deps_.handles.tokens = std::make_shared<auth::TokenStore>();
    auto dispatcher = std::make_shared<Dispatcher>();
    dispatcher->add("ping", [](const Json&, AgentHandles&) -> asio::awaitable<MethodOutcome> {
      co_return MethodOutcome::ok("pong");
    });
    deps_.dispatcher = dispatcher;
    deps_.sessions = std::move(sessions);
    auto endpoint = PipeEndpoint::open(name_, io_);
    if (!endpoint) {
      open_error_ = endpoint.error().to_string();
      return;
    }
    asio::co_spawn(asio::make_strand(io_), run_listener(std::move(*endpoint), deps_, shutdown_, ready_),
                   [this](std::exception_ptr, Status) { ready_.ended(); });
    thread_ = std::thread([this] { io_.run(); });
  }
  ~PipeServer() {
    shutdown_.trigger();
    if (thread_.joinable()) thread_.join();
  }
  PipeServer(const PipeServer&) = delete;
  PipeServer& operator=(const PipeServer&) = delete;

  bool wait_ready() { return open_error_.empty() && ready_.wait_for(std::chrono::seconds(10)) == ReadySignal::Outcome::Ready; }
  void accept_token(auth::SessionId session) { deps_.handles.tokens->insert(session, kToken); }
  const std::string& name() const { return name_; }
  const std::string& open_error() const { return open_error_; }

 private:
  std::string name_;
  asio::io_context io_;
  ConnectionDeps deps_;
  ShutdownSignal shutdown_;
  ReadySignal ready_;
  std::string open_error_;
  std::thread thread_;
};

std::unique_ptr<client::AgentPipe> open_client(const std::string& name) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    auto opened = client::openAgentPipe(name);
    if (opened.pipe) return std::move(opened.pipe);
    if (!opened.retryable) {
      ADD_FAILURE() << "open " << name << ": system error " << opened.code;
      return nullptr;
    }
    client::waitForAgentPipe(name, std::chrono::milliseconds(200));
  }
  ADD_FAILURE() << "the pipe stayed busy";
  return nullptr;
}

// One exchange on an open connection: the request line, then the answer line.
std::string round_trip(client::AgentPipe& pipe, const std::string& line) {
  if (Status st = client::writeAll(pipe, line + "\n"); !st) return "write failed: " + st.error().to_string();
  auto answer = client::readLine(pipe);
  return answer ? *answer : "read failed: " + answer.error().to_string();
}

std::string auth_line(const std::string& token) {
  return R"({"id":"auth","method":"auth","params":{"token":")" + token + R"("}})";
}

std::shared_ptr<auth::SessionProvider> real_sessions() {
  auto platform = auth::make_session_platform(std::nullopt);
  if (!platform) {
    ADD_FAILURE() << platform.error().to_string();
    return nullptr;
  }
  return platform->sessions;
}

TEST(WinPipeListener, SecondEndpointOfTheSameNameIsRefusedUntilTheFirstGoes) {
  const std::string name = unique_pipe_name();
  asio::io_context io;
  {
    auto first = PipeEndpoint::open(name, io);
    ASSERT_TRUE(first) << first.error().to_string();
    auto second = PipeEndpoint::open(name, io);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().to_string().rfind("cannot create initial pipe another agent owns " + name, 0), 0u)
        << second.error().to_string();
  }
  auto again = PipeEndpoint::open(name, io);
  EXPECT_TRUE(again) << again.error().to_string();
}

// A listener whose sessions are the system's own, with a token for the console session.
class WinPipeListenerForConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    auto sessions = real_sessions();
    ASSERT_TRUE(sessions);
    const auto console = sessions->console_session();
    ASSERT_TRUE(console) << "no console session";
    server_.emplace(unique_pipe_name(), sessions);
    ASSERT_TRUE(server_->wait_ready()) << server_->open_error();
    server_->accept_token(*console);
  }
  std::optional<PipeServer> server_;
};

// A name another process took before the agent started (without the agent's mutex) is
// not shared: the first instance insists on being first.
TEST(WinPipeListener, SquattedPipeNameIsRefused_NeedsFirstPipeInstanceFlag) {
  QOR_SKIP_UNDER_WINE("FILE_FLAG_FIRST_PIPE_INSTANCE honoured (Wine ignores it)");
  const std::string name = unique_pipe_name();
  const std::wstring wide(name.begin(), name.end());
  win::UniqueHandle squatter(CreateNamedPipeW(wide.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE,
                                              PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr));
  ASSERT_TRUE(squatter.valid());
  asio::io_context io;
  auto endpoint = PipeEndpoint::open(name, io);
  ASSERT_FALSE(endpoint);
  EXPECT_EQ(endpoint.error().to_string().rfind("cannot create initial pipe ", 0), 0u) << endpoint.error().to_string();
}

TEST_F(WinPipeListenerForConsole, AnswersTheConsoleSessionsAuthenticatedRequestsLineByLine) {
  auto pipe = open_client(server_->name());
  ASSERT_TRUE(pipe);
  EXPECT_EQ(round_trip(*pipe, auth_line(kToken)), kAuthOk);
  EXPECT_EQ(round_trip(*pipe, R"({"id":"1","method":"ping"})"), R"({"id":"1","ok":true,"result":"pong"})");
  EXPECT_EQ(round_trip(*pipe, R"({"id":"2","method":"ping"})"), R"({"id":"2","ok":true,"result":"pong"})");
}

TEST_F(WinPipeListenerForConsole, RequestsBeforeAuthAndWrongTokensAreRefused) {
  auto pipe = open_client(server_->name());
  ASSERT_TRUE(pipe);
  EXPECT_EQ(round_trip(*pipe, R"({"id":"1","method":"ping"})"),
            R"({"id":"1","ok":false,"error":"unauthorized: must call 'auth' first"})");
  EXPECT_EQ(round_trip(*pipe, auth_line(std::string(32, 'f'))), R"({"id":"auth","ok":false,"error":"auth: bad token"})");
  EXPECT_EQ(round_trip(*pipe, R"({"id":"2","method":"ping"})"),
            R"({"id":"2","ok":false,"error":"unauthorized: must call 'auth' first"})");
}

// A caller outside the console session gets the refusal line before it sends anything.
TEST(WinPipeListener, CallerOutsideTheConsoleSessionGetsTheRefusalLine) {
  auto sessions = std::make_shared<auth::testing::RecordingSessions>();
  sessions->console = 7;  // the fake reads every pipe client as session 0
  PipeServer server(unique_pipe_name(), sessions);
  ASSERT_TRUE(server.wait_ready()) << server.open_error();
  auto pipe = open_client(server.name());
  ASSERT_TRUE(pipe);
  auto line = client::readLine(*pipe);
  ASSERT_TRUE(line) << line.error().to_string();
  EXPECT_EQ(*line, agent_pipe::kSessionRefusal);
}

// With every slot in use no instance waits: the next client finds the pipe busy, and
// gets in as soon as one connection ends.
TEST_F(WinPipeListenerForConsole, SixtyFifthClientWaitsForAFreeSlot) {
  std::vector<std::unique_ptr<client::AgentPipe>> held;
  for (std::size_t i = 0; i < kMaxConnections; ++i) {
    held.push_back(open_client(server_->name()));
    ASSERT_TRUE(held.back()) << "client " << i;
    // Authenticated, so each connection surely holds its slot.
    ASSERT_EQ(round_trip(*held.back(), auth_line(kToken)), kAuthOk);
  }
  // The instance created after the 64th connection exists but is never waited on, so a
  // client may still open it; it is served only once a slot frees up.
  std::vector<std::unique_ptr<client::AgentPipe>> extra;
  for (int i = 0; i < 2; ++i) {
    auto opened = client::openAgentPipe(server_->name());
    if (opened.pipe) {
      extra.push_back(std::move(opened.pipe));
    } else {
      EXPECT_EQ(opened.code, static_cast<unsigned long>(ERROR_PIPE_BUSY));
    }
  }
  EXPECT_LE(extra.size(), 1u) << "more than one client got past 64 connections";
  held.pop_back();
  auto late = extra.empty() ? open_client(server_->name()) : std::move(extra.front());
  ASSERT_TRUE(late);
  EXPECT_EQ(round_trip(*late, auth_line(kToken)), kAuthOk);
}

// The agent runs as LocalSystem; a pipe served by anyone else (this test, a squatter) is
// refused before the token is sent.
TEST(WinPipeListener, ClientRefusesAServerThatIsNotLocalSystem) {
  PipeServer server(unique_pipe_name(), real_sessions());
  ASSERT_TRUE(server.wait_ready()) << server.open_error();
  const auto outcome = client::syncIpcCall(server.name(), kToken, R"({"id":"1","method":"ping"})");
  ASSERT_TRUE(std::holds_alternative<client::AgentIdentityMismatch>(outcome));
  EXPECT_NE(std::get<client::AgentIdentityMismatch>(outcome).detail.find(
                "is served by process " + std::to_string(GetCurrentProcessId()) + ", which is not LocalSystem"),
            std::string::npos)
      << std::get<client::AgentIdentityMismatch>(outcome).detail;
}

}  // namespace
}  // namespace qor::agent::ipc
