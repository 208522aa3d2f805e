// The client hands its session token only to the agent. Anyone may take the socket's
// name while the agent is down; a socket served by a process that is not root gets
// nothing from the client, not even the handshake.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <csignal>
#include <cstring>

#include "core/async/task.h"
#include "core/vpn/agent_client.h"
#include "scoped_env.h"
#include "support/agent_result_matchers.h"
#include "support/fake_service_control.h"
#include "unique_fd.h"

namespace qor::client {
namespace {

using testing::outcomeOf;

constexpr uid_t kNobody = 65534;

// A socket server in a child process that has become nobody: it accepts one
// connection and reports every byte it receives once the client hangs up.
class NobodysServer {
 public:
  explicit NobodysServer(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), std::min(path.size() + 1, sizeof address.sun_path - 1));
    int ready[2];
    int report[2];
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(report, O_CLOEXEC) != 0) return;
    ready_ = UniqueFd(ready[0]);
    report_ = UniqueFd(report[0]);
    UniqueFd readyWrite(ready[1]);
    UniqueFd reportWrite(report[1]);
    pid_ = ::fork();
    if (pid_ == 0) serve(address, readyWrite.get(), reportWrite.get());  // never returns
  }

  ~NobodysServer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }

  NobodysServer(const NobodysServer&) = delete;
  NobodysServer& operator=(const NobodysServer&) = delete;

  // True once the child listens as nobody.
  bool listening() {
    char byte = 0;
    return pid_ > 0 && ::read(ready_.get(), &byte, 1) == 1 && byte == 'L';
  }

  // Everything the client sent, after it closed the connection.
  std::string received() {
    std::string bytes;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(report_.get(), buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(n));
    return bytes;
  }

 private:
  // Runs in the forked child: only calls that are safe after fork() in a threaded
  // process, and a bounded wait so the child never outlives a broken test.
  [[noreturn]] static void serve(const sockaddr_un& address, int ready, int report) {
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (listener < 0 || ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 4) != 0) {
      ::_exit(3);
    }
    if (::write(ready, "L", 1) != 1) ::_exit(4);
    const int client = ::accept(listener, nullptr, nullptr);
    char buffer[4096];
    pollfd wait{client, POLLIN, 0};
    while (client >= 0 && ::poll(&wait, 1, 20000) == 1) {
      const ssize_t n = ::read(client, buffer, sizeof buffer);
      if (n <= 0 || ::write(report, buffer, static_cast<std::size_t>(n)) != n) break;
    }
    ::_exit(0);
  }

  pid_t pid_ = -1;
  UniqueFd ready_;
  UniqueFd report_;
};

class AgentIdentityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to serve a socket as another user";
    // The child, as nobody, must be able to create its socket here.
    ASSERT_EQ(::chmod(socketDir_.path().toUtf8().constData(), 0777), 0);
  }

  void writeToken() {
    QDir(tokenDir_.path()).mkpath(QStringLiteral("com.qor"));
    QFile file(tokenDir_.filePath(QStringLiteral("com.qor/agent.tok")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("secret-session-token");
  }

  std::string socketPath() const { return socketDir_.filePath(QStringLiteral("agent.sock")).toStdString(); }

  AgentClient makeClient() {
    AgentClient::Options options;
    options.pipePath = socketPath();
    options.service = service_;
    options.log = &log_;
    return AgentClient(options);
  }

  QTemporaryDir socketDir_;
  QTemporaryDir tokenDir_;
  test_support::ScopedEnv localAppData_{"LOCALAPPDATA", tokenDir_.path().toStdString()};
  NetworkLog log_;
  std::shared_ptr<testing::FakeServiceControl> service_ = std::make_shared<testing::FakeServiceControl>();
};

TEST_F(AgentIdentityTest, SocketServedByAnotherUserGetsNothingFromTheClient) {
  for (const bool withToken : {true, false}) {
    if (withToken) writeToken();
    else QFile::remove(tokenDir_.filePath(QStringLiteral("com.qor/agent.tok")));
    NobodysServer server(socketPath());
    ASSERT_TRUE(server.listening());

    auto client = makeClient();
    const std::string outcome = outcomeOf(async::waitFor(client.ping()));
    EXPECT_TRUE(outcome.starts_with("rpc error: agent identity check failed: the socket is served by uid 65534"))
        << outcome;
    EXPECT_EQ(server.received(), "") << "with token: " << withToken;
    ::unlink(socketPath().c_str());
  }
  EXPECT_EQ(service_->queries.load() + service_->starts.load(), 0);
  bool logged = false;
  for (const auto& entry : log_.entries()) {
    logged = logged || (entry.level == NetworkLogLevel::error &&
                        entry.message.startsWith(QStringLiteral("agent identity check failed for ping: ")));
  }
  EXPECT_TRUE(logged);
}

}  // namespace
}  // namespace qor::client
