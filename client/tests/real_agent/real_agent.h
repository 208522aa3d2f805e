// A real agent process for one test: its own data folder, socket and console-user home
// under a temporary folder, started in the foreground with the current user (or the
// one named) as console user and awaited through its readiness notification.
#pragma once

#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QTemporaryDir>

namespace qor::client::testing {

class RealAgent {
 public:
  explicit RealAgent(QString consoleUser = {});
  ~RealAgent();
  RealAgent(const RealAgent&) = delete;
  RealAgent& operator=(const RealAgent&) = delete;

  // Starts the agent and waits for READY=1; false (with the agent's output in
  // `output()`) when it did not get there.
  bool start();

  QString root() const { return dir_.path(); }
  QString socketPath() const { return dir_.filePath(QStringLiteral("agent.sock")); }
  // The console user's home, where the agent writes the session token.
  QString home() const { return dir_.filePath(QStringLiteral("home")); }
  QString tokenPath() const { return home() + QStringLiteral("/.local/share/com.qor/agent.tok"); }
  QString output();
  // The agent process's id (0 when it is not running); its engine is a child of it.
  qint64 pid() const { return process_.processId(); }

 private:
  QString consoleUser_;
  QTemporaryDir dir_;
  QProcess process_;
  int notify_ = -1;
};

}  // namespace qor::client::testing
