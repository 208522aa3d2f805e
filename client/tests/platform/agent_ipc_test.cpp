// The Qt-free pipe layer on its own: line framing, UTF-8 checks, opening errors.
#include "core/platform/agent_ipc.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QtCore/QTemporaryDir>

#include <cstring>
#include <deque>

#include "core/platform/system_error.h"
#include "support/fake_agent_server.h"

namespace qor::client::platform {
namespace {

using namespace std::chrono_literals;

// A pipe that hands out scripted chunks, one per read.
class ChunkedPipe final : public AgentPipe {
 public:
  explicit ChunkedPipe(std::deque<std::string> chunks) : chunks_(std::move(chunks)) {}
  PipeIo write(const char*, std::size_t size) override { return {size, 0}; }
  Status verifyAgentIdentity() override { return {}; }
  PipeIo read(char* buffer, std::size_t size) override {
    if (chunks_.empty()) return {0, 0};
    std::string chunk = std::move(chunks_.front());
    chunks_.pop_front();
    if (chunk == "<error>") return {0, 32};
    EXPECT_LE(chunk.size(), size);
    std::memcpy(buffer, chunk.data(), chunk.size());
    return {chunk.size(), 0};
  }

 private:
  std::deque<std::string> chunks_;
};

TEST(ReadLineTest, StopsAtTheFirstNewlineAcrossChunks) {
  struct Case {
    std::deque<std::string> chunks;
    std::string expected;
  };
  const Case cases[] = {
      {{"abc\ndef"}, "abc"},
      {{"ab", "c", "d\nrest", "never read"}, "abcd"},
      {{"no newline at all"}, "no newline at all"},
      {{}, ""},
      {{std::string(4096, 'a'), std::string(1000, 'b') + "\n"}, std::string(4096, 'a') + std::string(1000, 'b')},
  };
  for (const Case& c : cases) {
    ChunkedPipe pipe(c.chunks);
    const auto line = readLine(pipe);
    ASSERT_TRUE(line.ok());
    EXPECT_EQ(*line, c.expected);
  }
}

TEST(ReadLineTest, ReadErrorAndMalformedUtf8AreFailures) {
  ChunkedPipe failing({"part", "<error>"});
  const auto broken = readLine(failing);
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().to_string(), "read failed, err=32");

  ChunkedPipe malformed({"\xFF\xFE\n"});
  EXPECT_FALSE(readLine(malformed).ok());
}

TEST(RpcResponseTest, TakesOkResultAndErrorAsTheyAre) {
  const auto a = RpcResponse::fromJson(nlohmann::json::parse(R"({"id":1,"ok":true,"result":[1]})"));
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.result, nlohmann::json::parse("[1]"));
  EXPECT_FALSE(a.error);

  const auto b = RpcResponse::fromJson(nlohmann::json::parse(R"({"ok":"true","error":7})"));
  EXPECT_FALSE(b.ok);
  EXPECT_EQ(b.error, std::optional<std::string>("7"));
}

class OpenPipeTest : public ::testing::Test {
 protected:
  std::string path() const { return dir.filePath(QStringLiteral("agent.sock")).toStdString(); }
  QTemporaryDir dir;
};

TEST_F(OpenPipeTest, AbsentPipeTimesOutAfterTheDeadline) {
  const auto outcome = syncIpcCall(path(), "t", "{}", IpcTimings{250ms, 50ms});
  ASSERT_TRUE(std::holds_alternative<AgentNotRunningSignal>(outcome));
  EXPECT_EQ(std::get<AgentNotRunningSignal>(outcome).text(),
            "AgentNotRunning: connect timed out after 250ms");
}

TEST_F(OpenPipeTest, WaitForPipeSeesOnlyASocket) {
  EXPECT_FALSE(waitForAgentPipe(path(), 200ms));
  ASSERT_TRUE(qor::client::testing::makeRefusingSocket(path()));
  EXPECT_TRUE(waitForAgentPipe(path(), 200ms));
}

// Access denied is final: the text names the code and the system's description rather
// than the time-out an endless retry would end in. Root passes every permission check,
// so as root the attempt is made by a child that has become nobody.
TEST_F(OpenPipeTest, AccessDeniedIsNotRetriedAndNamesTheCode) {
  ASSERT_TRUE(qor::client::testing::makeRefusingSocket(path()));
  ASSERT_EQ(::chmod(path().c_str(), 0), 0);
  ASSERT_EQ(::chmod(dir.path().toUtf8().constData(), 0755), 0);
  const std::string expected = "connect(" + path() + ") err=13 (" + describeSystemError(13) + ")";

  auto attempt = [this] {
    const auto outcome = syncIpcCall(path(), "t", "{}", IpcTimings{5000ms, 100ms});
    const auto* signal = std::get_if<AgentNotRunningSignal>(&outcome);
    return signal ? signal->message : std::string("not a signal");
  };
  if (::geteuid() != 0) {
    EXPECT_EQ(attempt(), expected);
    return;
  }
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    const bool dropped = ::setgid(65534) == 0 && ::setuid(65534) == 0;
    const std::string message = dropped ? attempt() : std::string("could not drop privileges");
    (void)!::write(fds[1], message.data(), message.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string message;
  char buffer[512];
  ssize_t n;
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) message.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(message, expected);
}

}  // namespace
}  // namespace qor::client::platform
