// The legacy backend: runs the engine as a child of the client itself, with the
// configuration in a temporary folder. Used only when the stored backend says
// "legacy"; the agent is the default. Failures come back as LaunchResult values.
#pragma once

#include <QObject>
#include <QProcess>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/async/task.h"
#include "core/vpn/launcher_output.h"
#include "core/vpn/split_tunnel.h"
#include "core/vpn/split_types.h"
#include "core/vpn/vpn_json.h"

namespace qor::vpn {

struct LaunchOk {};
struct LaunchExecutableMissing {};
struct LaunchNeedsAdmin {};
struct LaunchSpawnFailed {
  std::string message;
};
using LaunchResult = std::variant<LaunchOk, LaunchExecutableMissing, LaunchNeedsAdmin, LaunchSpawnFailed>;

// True when the engine's standard error reads like missing rights (TUN needs them).
bool looksLikeRightsProblem(const std::string& stderrText);

// Fires once from inside the launcher's waits; a named signal so coroutines can await it.
class LaunchWaiter : public QObject {
  Q_OBJECT
 signals:
  void settled();
};

struct SingboxLauncherOptions {
  QString appDir;      // default: the client executable's folder
  QString tempDir;     // default: the system temporary folder
  QString engineName;  // default: "sing-box.exe" on Windows, "sing-box" elsewhere
  std::chrono::milliseconds startWatch{700};
  std::chrono::milliseconds stopGrace{5000};
};

class SingboxLauncher : public QObject {
  Q_OBJECT
 public:
  using Options = SingboxLauncherOptions;

  explicit SingboxLauncher(Options options = {}, QObject* parent = nullptr);
  ~SingboxLauncher() override;

  async::Task<LaunchResult> start(const Json& serverProfile, SingboxMode mode,
                                  const SplitTunnelConfig& split);
  // Asks the engine to end, and ends it by force after the grace period.
  async::Task<void> stop();
  bool running() const { return process_ != nullptr; }
  std::vector<std::string> recentLogs() const { return logs_.snapshot(); }
  std::optional<QString> locateExecutable() const;

 signals:
  // The running engine ended (by itself or by stop); the launcher is idle again.
  void exited(int code);

 private:
  QString writeConfig(const Json& config, QString& error) const;
  void attachOutput(QProcess* process, const std::shared_ptr<StderrCollector>& collector);
  async::Task<LaunchResult> watchEarlyExit(QProcess* process,
                                           std::shared_ptr<StderrCollector> collector);
  void onFinished(QProcess* process, int code, QProcess::ExitStatus status);

  Options options_;
  OutputRing logs_;
  QProcess* process_ = nullptr;  // a child of this launcher while the engine runs
};

}  // namespace qor::vpn
