#include "core/updates/update_apply_controller.h"

#include <type_traits>

namespace qor::updates {
namespace {

using client::AgentNotInstalled;
using client::AgentNotRunning;
using client::AgentOk;
using client::AgentRpcError;

// A byte count from the agent's status: numbers become integers, anything else 0.
std::int64_t byteCount(const nlohmann::json& status, const char* key) {
  const auto it = status.find(key);
  if (it == status.end() || !it->is_number()) return 0;
  if (it->is_number_float()) return static_cast<std::int64_t>(it->get<double>());
  if (it->is_number_unsigned()) return static_cast<std::int64_t>(it->get<std::uint64_t>());
  return it->get<std::int64_t>();
}

}  // namespace

UpdateApplyController::UpdateApplyController(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
  if (!options_.wait) options_.wait = realWait();
  if (!options_.vpnBackend) options_.vpnBackend = [] { return vpn::VpnBackend::qorAgent; };
  if (!options_.availableUpdate) options_.availableUpdate = [] { return std::optional<LatestUpdate>(); };
}

UpdateApplyController::~UpdateApplyController() {
  disposed_ = true;
  _cancelTimers();
  tasks_.reset();
}

void UpdateApplyController::start() {
  const bool canStart = std::holds_alternative<UpdateApplyIdle>(state_) ||
                        std::holds_alternative<UpdateApplyError>(state_) ||
                        std::holds_alternative<UpdateApplyFallback>(state_);
  if (!canStart) return;
  std::optional<LatestUpdate> update = options_.availableUpdate();
  if (!update) return;
  if (options_.vpnBackend() == vpn::VpnBackend::qorAgent && update->hasPackage() && options_.agent) {
    async::spawn(tasks_.get(), _start(std::move(*update)));
  } else {
    setState(UpdateApplyFallback{update->url, kAutoUpdateUnavailableMessage});
  }
}

void UpdateApplyController::reset() {
  _cancelTimers();
  if (!disposed_) setState(UpdateApplyIdle{});
}

async::Task<void> UpdateApplyController::_start(LatestUpdate update) {
  setState(UpdateApplyStarting{});
  client::AgentResult<bool> result = co_await options_.agent->updateApply(
      update.packageUrl, update.packageSha256, update.packageSig, update.version);
  if (disposed_) co_return;
  if (std::holds_alternative<AgentOk<bool>>(result)) {
    // Whatever "accepted" says: the status polls tell what the agent really does.
    setState(UpdateApplyDownloading{});
    highestDownloaded_ = -1;
    _startWatchdog();
    _startPoll();
  } else if (std::holds_alternative<AgentNotInstalled>(result) || std::holds_alternative<AgentNotRunning>(result)) {
    setState(UpdateApplyFallback{update.url, kAgentUnavailableMessage});
  } else {
    setState(UpdateApplyError{kUpdateFailedMessage, update.url});
  }
}

void UpdateApplyController::_startPoll() {
  pollTimer_ = std::make_unique<QObject>();  // replaces (cancels) an earlier poll timer
  async::spawn(pollTimer_.get(), _pollTimer());
}

async::Task<void> UpdateApplyController::_pollTimer() {
  for (;;) {
    co_await options_.wait(options_.pollPeriod);
    if (disposed_) co_return;
    // A status request still out is not doubled; the next tick asks again.
    if (pollInFlight_) continue;
    // The poll runs on the controller, not on the timer: its answer is handled (or
    // ignored by state) even when the timer is cancelled meanwhile.
    async::spawn(tasks_.get(), _pollOnce());
  }
}

async::Task<void> UpdateApplyController::_pollOnce() {
  pollInFlight_ = true;
  client::AgentResult<nlohmann::json> result = co_await options_.agent->updateStatus();
  pollInFlight_ = false;
  if (disposed_) co_return;
  if (std::holds_alternative<UpdateApplyRestarting>(state_) || std::holds_alternative<UpdateApplyError>(state_)) {
    co_return;
  }
  if (auto* ok = std::get_if<AgentOk<nlohmann::json>>(&result)) {
    const nlohmann::json& status = ok->value;
    std::string phase;
    if (status.is_object()) {
      const auto it = status.find("phase");
      if (it != status.end() && it->is_string()) phase = it->get<std::string>();
    }
    if (phase == "failed") {
      // The agent's "error" stays in the agent's log; the user is offered the download page.
      _fail();
    } else if (phase == "applying") {
      _toRestarting();
    } else if (phase == "downloading") {
      const std::int64_t downloaded = byteCount(status, "downloaded_bytes");
      setState(UpdateApplyDownloading{downloaded, byteCount(status, "total_bytes")});
      if (downloaded > highestDownloaded_) {
        highestDownloaded_ = downloaded;
        _startWatchdog();
      }
    } else {
      // Verifying, extracting, or a phase this client does not know: the agent is alive
      // and moving on.
      _startWatchdog();
    }
  } else if (std::holds_alternative<AgentNotRunning>(result) || std::holds_alternative<AgentNotInstalled>(result)) {
    // The updater stops the agent to replace it: from here that is the hand-off.
    _toRestarting();
  }
  // An RPC error is one failed poll; the watchdog decides when enough is enough.
}

void UpdateApplyController::_startWatchdog() {
  watchdogTimer_ = std::make_unique<QObject>();  // replaces (cancels) the previous one
  async::spawn(watchdogTimer_.get(), _watchdog());
}

async::Task<void> UpdateApplyController::_watchdog() {
  co_await options_.wait(options_.watchdog);
  if (!disposed_) _fail();
}

void UpdateApplyController::_fail() {
  _cancelTimers();
  if (disposed_) return;
  std::optional<LatestUpdate> update = options_.availableUpdate();
  setState(UpdateApplyError{kUpdateFailedMessage, update ? std::optional<QString>(update->url) : std::nullopt});
}

void UpdateApplyController::_toRestarting() {
  _cancelTimers();
  if (!disposed_) setState(UpdateApplyRestarting{});
}

void UpdateApplyController::_cancelTimers() {
  pollTimer_.reset();
  watchdogTimer_.reset();
}

void UpdateApplyController::setState(UpdateApplyState state) {
  if (state == state_) return;
  state_ = std::move(state);
  Q_EMIT stateChanged();
}

}  // namespace qor::updates
