#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>

#include "core/platform/agent_pipe.h"
#include "core/platform/system_error.h"
#include "unique_fd.h"

namespace qor::client::platform {

const PipeCallNames kPipeCallNames{"connect", "write", "read"};

namespace {

// The agent runs as root; a socket served by anyone else is not the agent's.
constexpr uid_t kAgentUid = 0;

class UnixSocketPipe final : public AgentPipe {
 public:
  explicit UnixSocketPipe(UniqueFd fd) : fd_(std::move(fd)) {}

  PipeIo write(const char* data, std::size_t size) override {
    for (;;) {
      // MSG_NOSIGNAL: a vanished agent is an error value here, never a SIGPIPE.
      const ssize_t n = ::send(fd_.get(), data, size, MSG_NOSIGNAL);
      if (n >= 0) return {static_cast<std::size_t>(n), 0};
      if (errno != EINTR) return {0, static_cast<unsigned long>(errno)};
    }
  }

  PipeIo read(char* buffer, std::size_t size) override {
    for (;;) {
      const ssize_t n = ::recv(fd_.get(), buffer, size, 0);
      if (n >= 0) return {static_cast<std::size_t>(n), 0};
      // A reset peer ends the stream like a broken pipe does on Windows.
      if (errno == ECONNRESET) return {0, 0};
      if (errno != EINTR) return {0, static_cast<unsigned long>(errno)};
    }
  }

  // The kernel records who called listen() on the other end; a process cannot forge
  // it, and it stays what it was even if that process later changes its identity.
  Status verifyAgentIdentity() override {
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd_.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
      return Error("SO_PEERCRED: " + describeSystemError(lastSystemError()));
    }
    if (peer.uid != kAgentUid) {
      return Error("the socket is served by uid " + std::to_string(peer.uid) + " (pid " +
                   std::to_string(peer.pid) + "), not root");
    }
    return {};
  }

 private:
  UniqueFd fd_;
};

bool isRetryable(int code) { return code == ENOENT || code == ECONNREFUSED || code == EAGAIN; }

}  // namespace

PipeOpenAttempt openAgentPipe(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return {nullptr, ENAMETOOLONG};
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return {nullptr, static_cast<unsigned long>(errno)};
  int rc;
  do {
    rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int code = errno;
    return {nullptr, static_cast<unsigned long>(code), isRetryable(code), code == ENOENT};
  }
  return {std::make_unique<UnixSocketPipe>(std::move(fd))};
}

bool waitForAgentPipe(const std::string& path, std::chrono::milliseconds) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

}  // namespace qor::client::platform
