/*
 * Turns SIGTERM, SIGINT and SIGHUP into handler calls on the event loop. The signal handler writes
 * one byte into a socket pair, and a socket notifier on the other end reads it and calls the
 * handler. QCoreApplication must already exist when this is called.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QSocketNotifier>

#include "app/termination.h"

namespace qor::app {

namespace {

int wakeFds[2] = {-1, -1};

// Only async-signal-safe work here: one byte into the socket the event loop watches.
void onSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(wakeFds[1], &byte, 1);
}

}  // namespace

void onTerminationRequest(std::function<void()> handler) {
  // A second call returns at once because the pair is already open. A failed socketpair also
  // returns, and the signals keep their default action.
  if (wakeFds[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, wakeFds) != 0) return;
  ::fcntl(wakeFds[1], F_SETFL, O_NONBLOCK);
  auto* notifier = new QSocketNotifier(wakeFds[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [handler = std::move(handler)] {
    char buffer[16];
    // Reads up to 16 bytes at once, so several quick signals can end in a single handler call.
    [[maybe_unused]] const ssize_t got = ::read(wakeFds[0], buffer, sizeof buffer);
    handler();
  });
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

}  // namespace qor::app
