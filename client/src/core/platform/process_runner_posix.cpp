#include "core/platform/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "core/platform/system_error.h"

extern char** environ;

namespace qor::client::platform {

namespace {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

struct PipeFds {
  Fd read, write;
};

Result<PipeFds> makePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Error("pipe: " + describeSystemError(errno));
  return PipeFds{Fd(fds[0]), Fd(fds[1])};
}

class SpawnActions {
 public:
  SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Drains both pipes together so a tool that fills one while we wait on the other never
// stalls.
void drain(Fd& out, Fd& err, std::string& outText, std::string& errText) {
  std::array<char, 4096> buffer{};
  while (out.get() >= 0 || err.get() >= 0) {
    pollfd fds[2] = {{out.get(), POLLIN, 0}, {err.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    Fd* ends[2] = {&out, &err};
    std::string* texts[2] = {&outText, &errText};
    for (int i = 0; i < 2; ++i) {
      if (ends[i]->get() < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(ends[i]->get(), buffer.data(), buffer.size());
      if (n > 0) texts[i]->append(buffer.data(), static_cast<std::size_t>(n));
      else if (n == 0 || errno != EINTR) ends[i]->reset();
    }
  }
}

}  // namespace

Result<ProcessOutput> runProcess(const std::string& program, const std::vector<std::string>& args) {
  auto outPipe = makePipe();
  if (!outPipe) return std::move(outPipe).error();
  auto errPipe = makePipe();
  if (!errPipe) return std::move(errPipe).error();

  SpawnActions actions;
  ::posix_spawn_file_actions_adddup2(actions.get(), outPipe->write.get(), STDOUT_FILENO);
  ::posix_spawn_file_actions_adddup2(actions.get(), errPipe->write.get(), STDERR_FILENO);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, program.c_str(), actions.get(), nullptr, argv.data(), environ);
  if (rc != 0) return Error("spawn " + program + ": " + describeSystemError(static_cast<unsigned long>(rc)));
  outPipe->write.reset();
  errPipe->write.reset();

  ProcessOutput output;
  drain(outPipe->read, errPipe->read, output.out, output.err);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  output.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return output;
}

}  // namespace qor::client::platform
