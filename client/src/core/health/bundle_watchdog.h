// Watches the profile bundle the server expects this device to run. A long poll on
// "/me/profile/ready" returns as soon as the expected version moves away from the one
// the tunnel was built with; the watchdog then asks for a silent reconnect, and keeps
// quiet for a cooldown afterwards. Polls that keep failing while the tunnel is up
// suggest that the tunnel itself is dead: after a run of them the watchdog asks for a
// check, once per run of failures.
//
// What a reconnect or a check means is the VPN controller's business; it hands both
// in as actions. The watchdog runs from a successful connect to the next disconnect.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "core/api/me_api.h"
#include "core/async/task.h"
#include "core/netlog/network_log.h"
#include "core/health/sleeper.h"
#include "error.h"

namespace qor::health {

struct BundleWatchdogActions {
  // Rebuilds the tunnel with the newly published bundle.
  std::function<async::Task<Status>()> reconnect;
  // Checks whether traffic still leaves through the tunnel.
  std::function<async::Task<Status>()> suspectDead;
};

struct BundleWatchdogTimings {
  int longPollWaitSeconds = 60;
  std::chrono::milliseconds failurePause{5000};  // after a failed poll, and while reconnecting
  std::chrono::milliseconds cooldown{30000};     // after a reconnect
  int suspectDeadAfter = 3;                      // consecutive failed polls
};

class BundleWatchdog : public QObject {
  Q_OBJECT
 public:
  BundleWatchdog(std::shared_ptr<api::MeApi> api, BundleWatchdogActions actions,
                 std::shared_ptr<Sleeper> sleeper = realSleeper(), BundleWatchdogTimings timings = {},
                 client::NetworkLog& log = client::NetworkLog::instance());
  ~BundleWatchdog() override;

  // Starts watching from `baseline` (none: the first poll fetches it).
  void start(std::optional<QString> baseline);
  // A poll or a pause under way ends at its next check. The actions started meanwhile
  // run to their end: a reconnect that disconnects, and so stops this watchdog, must not
  // be cut off half-way.
  void stop();

  bool running() const { return running_; }
  const std::optional<QString>& baseline() const { return baseline_; }
  bool reconnecting() const { return reconnecting_; }
  int consecutiveFailures() const { return failures_; }
  bool suspectedDead() const { return suspected_; }

 private:
  async::Task<void> loop(quint64 run);
  async::Task<void> afterDrift(quint64 run, QString current);
  async::Task<void> afterFailure(quint64 run, QString kind);
  async::Task<void> cooldown(quint64 run);
  bool isCurrent(quint64 run) const { return running_ && run == run_; }
  void pollSucceeded();

  std::shared_ptr<api::MeApi> api_;
  BundleWatchdogActions actions_;
  std::shared_ptr<Sleeper> sleeper_;
  BundleWatchdogTimings timings_;
  client::NetworkLog& log_;

  bool running_ = false;
  quint64 run_ = 0;  // one per start, so a loop of an earlier start cannot carry on
  std::optional<QString> baseline_;
  bool reconnecting_ = false;
  int failures_ = 0;
  bool suspected_ = false;
};

// How log lines show a version: "(none)" for none or "", the first 12 characters and
// "..." for a longer one.
QString shortBundleVersion(const std::optional<QString>& version);

}  // namespace qor::health
