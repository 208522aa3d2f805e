// Carries one update through: hands the signed package to the agent ("update.apply"),
// follows the agent's progress by asking for its status every 2 s, and ends in
// restarting (the updater is replacing the files and will start the new client), in
// an error that offers the download page, or in the browser fallback when the agent
// cannot install the release (no agent, another VPN backend, a release without package,
// digest or signature).
//
// A watchdog ends the update in the error when 20 s pass without progress: no answer
// after the acceptance, no growing byte count while downloading, no other phase report.
// An agent that stops answering during an update is taken as the updater stopping it,
// which is what a successful hand-off looks like from here.
//
// Lives on the event loop; destroying it cancels both timers and every answer still due.
#pragma once

#include <QtCore/QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "core/async/task.h"
#include "core/updates/latest_update.h"
#include "core/updates/update_agent.h"
#include "core/updates/update_apply_state.h"
#include "core/updates/update_waits.h"
#include "core/vpn/split_types.h"

namespace qor::updates {

class UpdateApplyController : public QObject {
  Q_OBJECT
 public:
  struct Options {
    std::shared_ptr<UpdateAgent> agent;
    // The release to install; nothing while no update is available.
    std::function<std::optional<LatestUpdate>()> availableUpdate;
    // Which backend runs the VPN; only the agent installs packages.
    std::function<vpn::VpnBackend()> vpnBackend;
    std::chrono::milliseconds pollPeriod{2000};
    std::chrono::milliseconds watchdog{20000};
    WaitFunction wait;  // both timers; empty: real time
  };

  explicit UpdateApplyController(Options options, QObject* parent = nullptr);
  ~UpdateApplyController() override;

  // Starts an update from idle, error or fallback when one is available; otherwise
  // nothing happens.
  void start();
  // Cancels both timers and goes back to idle (after the fallback opened the browser).
  void reset();

  const UpdateApplyState& state() const { return state_; }

 Q_SIGNALS:
  void stateChanged();

 private:
  async::Task<void> _start(LatestUpdate update);
  void _startPoll();
  async::Task<void> _pollTimer();
  async::Task<void> _pollOnce();
  void _startWatchdog();
  async::Task<void> _watchdog();
  void _fail();
  void _toRestarting();
  void _cancelTimers();
  void setState(UpdateApplyState state);

  Options options_;
  // Owns the apply request and the status polls; reset first on destruction, while the
  // agent those tasks talk to still exists.
  std::unique_ptr<QObject> tasks_ = std::make_unique<QObject>();
  std::unique_ptr<QObject> pollTimer_;
  std::unique_ptr<QObject> watchdogTimer_;
  bool pollInFlight_ = false;
  std::int64_t highestDownloaded_ = -1;
  bool disposed_ = false;
  UpdateApplyState state_ = UpdateApplyIdle{};
};

}  // namespace qor::updates
