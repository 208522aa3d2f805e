#include "real_agent.h"

#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QProcessEnvironment>

#include <cstring>

namespace qor::client::testing {

namespace {

int bindNotifySocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

QString currentUserName() {
  const passwd* entry = ::getpwuid(::geteuid());
  return entry ? QString::fromLocal8Bit(entry->pw_name) : QStringLiteral("root");
}

}  // namespace

RealAgent::RealAgent(QString consoleUser)
    : consoleUser_(consoleUser.isEmpty() ? currentUserName() : std::move(consoleUser)) {
  notify_ = bindNotifySocket(dir_.filePath(QStringLiteral("notify.sock")).toStdString());
  QDir(dir_.path()).mkpath(QStringLiteral("home"));
  QDir(dir_.path()).mkpath(QStringLiteral("data"));
}

RealAgent::~RealAgent() {
  if (process_.state() != QProcess::NotRunning) {
    process_.terminate();
    if (!process_.waitForFinished(10000)) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }
  if (notify_ >= 0) ::close(notify_);
}

bool RealAgent::start() {
  if (notify_ < 0) return false;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("PROGRAMDATA"), dir_.filePath(QStringLiteral("data")));
  env.insert(QStringLiteral("QOR_AGENT_PIPE"), socketPath());
  env.insert(QStringLiteral("QOR_CONSOLE_HOME"), home());
  env.insert(QStringLiteral("NOTIFY_SOCKET"), dir_.filePath(QStringLiteral("notify.sock")));
  env.remove(QStringLiteral("QOR_AGENT_LOG"));
  process_.setProcessEnvironment(env);
  process_.setProcessChannelMode(QProcess::MergedChannels);
  process_.start(QStringLiteral(QOR_AGENT_EXE),
                 {QStringLiteral("--foreground"), QStringLiteral("--console-user"), consoleUser_});
  if (!process_.waitForStarted(10000)) return false;

  const QDeadlineTimer deadline(30000);
  char buffer[512];
  while (!deadline.hasExpired()) {
    pollfd fd{notify_, POLLIN, 0};
    const int ready = ::poll(&fd, 1, 200);
    if (ready > 0) {
      const ssize_t n = ::recv(notify_, buffer, sizeof buffer - 1, 0);
      if (n > 0 && std::string(buffer, static_cast<std::size_t>(n)).find("READY=1") != std::string::npos)
        return true;
    }
    if (process_.state() == QProcess::NotRunning) return false;
  }
  return false;
}

QString RealAgent::output() { return QString::fromUtf8(process_.readAll()); }

}  // namespace qor::client::testing
