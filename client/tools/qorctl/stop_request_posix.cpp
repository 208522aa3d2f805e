#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QtCore/QSocketNotifier>

#include "stop_request.h"

namespace qor::client::qorctl {
namespace {

// The write end of the pipe the signal handler writes to; only one StopRequest at a time.
int g_wakeFd = -1;

void onSignal(int) {
  const char byte = 1;
  if (g_wakeFd >= 0) (void)::write(g_wakeFd, &byte, 1);
}

}  // namespace

struct StopRequest::Impl {
  int fds[2] = {-1, -1};
  std::unique_ptr<QSocketNotifier> notifier;
  struct sigaction oldInt {}, oldTerm {};
};

StopRequest::StopRequest() : impl_(std::make_unique<Impl>()) {
  if (::pipe2(impl_->fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  g_wakeFd = impl_->fds[1];
  impl_->notifier = std::make_unique<QSocketNotifier>(impl_->fds[0], QSocketNotifier::Read);
  QObject::connect(impl_->notifier.get(), &QSocketNotifier::activated, this, [this] {
    char buffer[16];
    while (::read(impl_->fds[0], buffer, sizeof buffer) > 0) {
    }
    Q_EMIT requested();
  });
  struct sigaction action {};
  action.sa_handler = &onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, &impl_->oldInt);
  ::sigaction(SIGTERM, &action, &impl_->oldTerm);
}

StopRequest::~StopRequest() {
  if (impl_->fds[0] < 0) return;
  ::sigaction(SIGINT, &impl_->oldInt, nullptr);
  ::sigaction(SIGTERM, &impl_->oldTerm, nullptr);
  g_wakeFd = -1;
  impl_->notifier.reset();
  ::close(impl_->fds[0]);
  ::close(impl_->fds[1]);
}

}  // namespace qor::client::qorctl
