// The session check with the sessions of a Windows machine, through the recording fake:
// several sessions, no console, an unreadable client session; and the check again before
// every request, when the console has moved on since the connection was admitted.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include <deque>
#include <functional>

#include "../auth/recording_sessions.h"
#include "ipc/auth_gate.h"
#include "ipc/connection.h"
#include "ipc/protocol.h"

namespace qor::agent::ipc {
namespace {

struct Case {
  const char* name;
  std::optional<auth::SessionId> console;
  auth::SessionId client;
  std::optional<std::string> peer_error;
  std::optional<std::string> refusal;  // nullopt: admitted
  std::optional<std::string> warning;
};

TEST(SessionCheck, AdmitsOnlyTheConsoleSessionAndSaysWhyOthersAreRefused) {
  const Case cases[] = {
      {"console client", 1, 1, std::nullopt, std::nullopt, std::nullopt},
      {"other session", 1, 2, std::nullopt, "client session 2 != active console session 1",
       "rejecting pipe client: session=2 active_console=1"},
      {"services session", 3, 0, std::nullopt, "client session 0 != active console session 3",
       "rejecting pipe client: session=0 active_console=3"},
      {"nobody at the console", std::nullopt, 1, std::nullopt,
       "no active console session — refusing connection", std::nullopt},
      {"unreadable client", 1, 1, "GetNamedPipeClientSessionId failed: error 0x00000006",
       "GetNamedPipeClientSessionId failed: error 0x00000006", std::nullopt},
  };
  for (const auto& c : cases) {
    auth::testing::RecordingSessions sessions;
    sessions.console = c.console;
    sessions.peer_error = c.peer_error;
    auth::PeerIdentity peer;
    peer.uid = c.client;
    const SessionCheck check = check_session(sessions, peer);
    if (!c.refusal) {
      ASSERT_TRUE(check.session.ok()) << c.name;
      EXPECT_EQ(*check.session, *c.console) << c.name;
    } else {
      ASSERT_FALSE(check.session.ok()) << c.name;
      EXPECT_EQ(check.session.error().to_string(), *c.refusal) << c.name;
    }
    EXPECT_EQ(check.warning, c.warning) << c.name;
  }
}

// A connection's byte stream played from a script: each chunk the client sends may first
// change the world (the console session, say); after the last chunk the client hangs up.
class ScriptedStream final : public ByteStream {
 public:
  struct Chunk {
    std::function<void()> before;
    std::string bytes;
  };
  explicit ScriptedStream(std::deque<Chunk> script) : script_(std::move(script)) {}

  asio::awaitable<Result<std::size_t>> read_some(std::span<char> buffer) override {
    if (script_.empty()) co_return std::size_t{0};
    Chunk& next = script_.front();
    if (next.before) std::exchange(next.before, nullptr)();
    const std::size_t n = std::min(buffer.size(), next.bytes.size());
    std::copy_n(next.bytes.data(), n, buffer.data());
    next.bytes.erase(0, n);
    if (next.bytes.empty()) script_.pop_front();
    co_return n;
  }
  asio::awaitable<Status> write_all(std::string_view bytes) override {
    written += bytes;
    co_return Status{};
  }
  void cancel() override {}
  void close() override { closed = true; }

  std::string written;
  bool closed = false;

 private:
  std::deque<Chunk> script_;
};

class ConnectionLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    sessions_->console = 1;
    deps_.handles.tokens = std::make_shared<auth::TokenStore>();
    deps_.handles.tokens->insert(1, kToken);
    deps_.handles.tokens->insert(2, kToken);
    auto dispatcher = std::make_shared<Dispatcher>();
    dispatcher->add("ping", [](const Json&, AgentHandles&) -> asio::awaitable<MethodOutcome> {
      co_return MethodOutcome::ok("pong");
    });
    deps_.dispatcher = dispatcher;
    deps_.sessions = sessions_;
  }

  // Serves the script as client session 1; the outcome of the connection.
  Status serve(ScriptedStream& stream) {
    auth::PeerIdentity peer;
    peer.uid = 1;
    Status outcome = Error("never ran");
    asio::io_context io;
    asio::co_spawn(io, serve_connection(stream, peer, deps_), [&](std::exception_ptr ex, Status s) {
      if (ex) std::rethrow_exception(ex);
      outcome = std::move(s);
    });
    io.run();
    return outcome;
  }

  static constexpr const char* kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  const std::string auth_ = std::string(R"({"method":"auth","params":{"token":")") + kToken + "\"}}\n";
  const std::string ping_ = "{\"method\":\"ping\"}\n";
  const std::string ok_auth_ = "{\"ok\":true,\"result\":true}\n";
  const std::string pong_ = "{\"ok\":true,\"result\":\"pong\"}\n";
  std::shared_ptr<auth::testing::RecordingSessions> sessions_ = std::make_shared<auth::testing::RecordingSessions>();
  ConnectionDeps deps_;
};

TEST_F(ConnectionLoop, ARequestAfterTheConsoleMovedOnIsRefusedAndTheConnectionClosed) {
  struct Step {
    const char* name;
    std::function<void(auth::testing::RecordingSessions&)> between;
    std::string answer_after;  // to the two pings sent after `between`
    const char* ended;         // nullptr: the client hung up
  } steps[] = {
      {"console unchanged", [](auto&) {}, pong_ + pong_, nullptr},
      {"another user at the console", [](auto& s) { s.console = 2; }, std::string(kSessionRefusal),
       "client session 1 != active console session 2"},
      {"nobody at the console", [](auto& s) { s.console.reset(); }, std::string(kSessionRefusal),
       "no active console session — refusing connection"},
  };
  for (const auto& step : steps) {
    sessions_->console = 1;
    ScriptedStream stream({{nullptr, auth_ + ping_},
                           {[&] { step.between(*sessions_); }, ping_ + ping_}});
    const Status outcome = serve(stream);
    EXPECT_EQ(stream.written, ok_auth_ + pong_ + step.answer_after) << step.name;
    EXPECT_TRUE(stream.closed) << step.name;
    if (step.ended == nullptr) {
      EXPECT_TRUE(outcome) << step.name;
    } else {
      ASSERT_FALSE(outcome) << step.name;
      EXPECT_EQ(outcome.error().to_string(), step.ended) << step.name;
    }
  }
}

TEST_F(ConnectionLoop, LinesAreLimitedTo64KiBOnlyUntilAuthSucceeds) {
  // A request line of exactly the limit, and one byte more.
  auto ping_of_size = [](std::size_t size) {
    std::string line = R"({"method":"ping","pad":")";
    line += std::string(size - line.size() - 2, 'x') + "\"}";
    return line + "\n";
  };
  const std::string at_limit = ping_of_size(kMaxLineBeforeAuth);
  const std::string over_limit = ping_of_size(kMaxLineBeforeAuth + 1);
  const std::string unauthorized = std::string("{\"ok\":false,\"error\":\"") + kUnauthorized + "\"}\n";
  struct LineCase {
    const char* name;
    std::string sent;
    std::string answered;
    bool refused;
  } cases[] = {
      {"at the limit before auth", at_limit, unauthorized, false},
      {"over the limit before auth", over_limit + auth_, std::string(kLineTooLongRefusal), true},
      {"over the limit without a newline", std::string(1 << 20, 'x'), std::string(kLineTooLongRefusal), true},
      {"far over the limit after auth", auth_ + ping_of_size(1 << 20), ok_auth_ + pong_, false},
  };
  for (const auto& c : cases) {
    ScriptedStream stream({{nullptr, c.sent}});
    const Status outcome = serve(stream);
    EXPECT_EQ(stream.written, c.answered) << c.name;
    EXPECT_EQ(!outcome, c.refused) << c.name;
    if (c.refused) {
      EXPECT_EQ(outcome.error().to_string(), "line over 64 KiB before auth") << c.name;
    }
  }
}

}  // namespace
}  // namespace qor::agent::ipc
