// SIGINT and SIGTERM stay blocked in every thread and are read from a signalfd on the
// agent's I/O loop. A handler-based watch would have to let the signals through to some
// thread, and then any blocking call there (an engine output reader, a token write)
// could fail with EINTR; a blocked signal interrupts nothing, and a stop request that
// arrives before the watcher exists waits, pending, until it reads it.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <asio/posix/stream_descriptor.hpp>

#include <cerrno>

#include "service/log.h"
#include "service/stop_signals.h"

namespace qor::agent {

namespace {

sigset_t watched() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

void StopSignals::block_in_new_threads() {
  const sigset_t set = watched();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

struct StopSignals::Impl {
  std::function<void(StopKind)> on_stop;
  asio::posix::stream_descriptor fd;
  signalfd_siginfo info{};

  Impl(asio::io_context& io, std::function<void(StopKind)> fn) : on_stop(std::move(fn)), fd(io) {}

  void read_next() {
    fd.async_read_some(asio::buffer(&info, sizeof info), [this](const std::error_code& ec, std::size_t n) {
      // Aborted: the watcher is going (or gone); nothing of it may be touched.
      if (ec == asio::error::operation_aborted) return;
      if (ec) {
        constexpr log::Logger kLog{"qor_agent::service"};
        kLog.error("stop signals: reading the signal descriptor failed: {}", ec.message());
        return;
      }
      if (n == sizeof info) on_stop(info.ssi_signo == SIGINT ? StopKind::Interrupt : StopKind::Terminate);
      read_next();
    });
  }
};

StopSignals::StopSignals(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Result<std::unique_ptr<StopSignals>> StopSignals::watch(asio::io_context& io,
                                                        std::function<void(StopKind)> on_stop) {
  const sigset_t set = watched();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  const int fd = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  if (fd < 0) return Error(errno_text(errno)).context("watch stop signals: signalfd");
  auto impl = std::make_unique<Impl>(io, std::move(on_stop));
  std::error_code ec;
  impl->fd.assign(fd, ec);
  if (ec) {
    ::close(fd);
    return Error(ec.message()).context("watch stop signals");
  }
  impl->read_next();
  return std::unique_ptr<StopSignals>(new StopSignals(std::move(impl)));
}

StopSignals::~StopSignals() {
  std::error_code ignored;
  impl_->fd.close(ignored);
}

}  // namespace qor::agent
