#include "core/platform/agent_pipe.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace qor::client::platform {

const PipeCallNames kPipeCallNames{"connect", "write", "read"};

namespace {

class UnixSocketPipe final : public AgentPipe {
 public:
  explicit UnixSocketPipe(int fd) : fd_(fd) {}
  ~UnixSocketPipe() override { ::close(fd_); }
  UnixSocketPipe(const UnixSocketPipe&) = delete;
  UnixSocketPipe& operator=(const UnixSocketPipe&) = delete;

  PipeIo write(const char* data, std::size_t size) override {
    for (;;) {
      // MSG_NOSIGNAL: a vanished agent is an error value here, never a SIGPIPE.
      const ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL);
      if (n >= 0) return {static_cast<std::size_t>(n), 0};
      if (errno != EINTR) return {0, static_cast<unsigned long>(errno)};
    }
  }

  PipeIo read(char* buffer, std::size_t size) override {
    for (;;) {
      const ssize_t n = ::recv(fd_, buffer, size, 0);
      if (n >= 0) return {static_cast<std::size_t>(n), 0};
      // A reset peer ends the stream like a broken pipe does on Windows.
      if (errno == ECONNRESET) return {0, 0};
      if (errno != EINTR) return {0, static_cast<unsigned long>(errno)};
    }
  }

 private:
  int fd_;
};

bool isRetryable(int code) { return code == ENOENT || code == ECONNREFUSED || code == EAGAIN; }

}  // namespace

PipeOpenAttempt openAgentPipe(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return {nullptr, ENAMETOOLONG, false};
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {nullptr, static_cast<unsigned long>(errno), false};
  auto pipe = std::make_unique<UnixSocketPipe>(fd);  // closes fd on every path
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int code = errno;
    return {nullptr, static_cast<unsigned long>(code), isRetryable(code)};
  }
  return {std::move(pipe), 0, false};
}

bool waitForAgentPipe(const std::string& path, std::chrono::milliseconds) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

std::string defaultAgentPipePath() {
  const char* moved = std::getenv("QOR_AGENT_PIPE");
  if (moved && *moved) return moved;
  return "/run/qor-agent.sock";
}

}  // namespace qor::client::platform
