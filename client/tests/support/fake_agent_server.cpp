#include "support/fake_agent_server.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace qor::client::testing {

namespace {

int boundSocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  ::unlink(path.c_str());
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void sendAll(int fd, const std::string& bytes) {
  std::size_t offset = 0;
  while (offset < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + offset, bytes.size() - offset, MSG_NOSIGNAL);
    if (n <= 0) return;
    offset += static_cast<std::size_t>(n);
  }
}

}  // namespace

FakeAgentServer::Script FakeAgentServer::answering(std::string reply) {
  return [reply = std::move(reply)](int index, const std::string&) -> std::string {
    if (index == 0) return "{\"id\":\"auth\",\"ok\":true,\"result\":true}\n";
    if (index == 1) return reply;
    return "";
  };
}

FakeAgentServer::Script FakeAgentServer::greetingAndClosing(std::string bytes) {
  return [bytes = std::move(bytes)](int index, const std::string&) -> std::string {
    return index < 0 ? bytes : std::string();
  };
}

FakeAgentServer::FakeAgentServer(std::string path, Script script)
    : path_(std::move(path)), script_(std::move(script)) {}

FakeAgentServer::~FakeAgentServer() { stop(); }

bool FakeAgentServer::start() {
  const int fd = boundSocket(path_);
  if (fd < 0 || ::listen(fd, 16) != 0) {
    if (fd >= 0) ::close(fd);
    return false;
  }
  listener_ = fd;
  thread_ = std::thread([this, fd] { serve(fd); });
  return true;
}

void FakeAgentServer::stop() {
  if (listener_ < 0) return;
  ::shutdown(listener_, SHUT_RDWR);  // wakes the blocked accept()
  if (thread_.joinable()) thread_.join();
  ::close(listener_);
  listener_ = -1;
  ::unlink(path_.c_str());
}

std::vector<std::string> FakeAgentServer::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

void FakeAgentServer::serve(int listener) {
  for (;;) {
    const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    ++connections_;
    handle(client);
    ::close(client);
  }
}

void FakeAgentServer::handle(int client) {
  if (const std::string greeting = script_(-1, std::string()); !greeting.empty()) {
    sendAll(client, greeting);
    return;
  }
  std::string pending;
  char buffer[4096];
  int index = 0;
  for (;;) {
    const auto newline = pending.find('\n');
    if (newline == std::string::npos) {
      const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      pending.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    const std::string line = pending.substr(0, newline);
    pending.erase(0, newline + 1);
    {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    }
    const std::string answer = script_(index++, line);
    if (answer.empty()) return;
    sendAll(client, answer);
  }
}

bool makeRefusingSocket(const std::string& path) {
  const int fd = boundSocket(path);
  if (fd < 0) return false;
  ::close(fd);  // the file stays; with no listener, connect() is refused
  return true;
}

}  // namespace qor::client::testing
