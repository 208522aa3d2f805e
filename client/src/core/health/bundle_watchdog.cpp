/*
 * Runs the watchdog's long-poll loop and its reactions to drift and to repeated failure. start
 * bumps run_ and spawns loop with that number; after every await the loop checks isCurrent, so
 * stop() or a later start ends an old loop at its next check instead of cancelling it. The
 * reconnect and suspect-dead actions go through runDetached, which runs them on a separate chain
 * and waits on a shared outcome, so they can finish even when they stop the watchdog. The
 * reconnecting_ flag is set on drift and cleared by a spawned cooldown; while it is set, the loop
 * only sleeps failurePause and checks again.
 */
#include "core/health/bundle_watchdog.h"

#include <exception>

#include "core/async/shared_outcome.h"

namespace qor::health {
namespace {

const QString kChannel = QStringLiteral("vpn");

async::Task<void> runAction(std::function<async::Task<Status>()> action,
                            std::shared_ptr<async::SharedOutcome<Status>> outcome) {
  // An empty action leaves this default-constructed Status as the outcome.
  Status status;
  try {
    if (action) status = co_await action();
  } catch (const std::exception& e) {
    // Exceptions become an Error, so the waiter always gets a Status back and never an exception.
    status = Error(e.what());
  } catch (...) {
    status = Error("unknown failure");
  }
  // The outcome is set on every path, which is what lets runDetached's wait resume.
  outcome->set(std::move(status));
}

// The action runs on its own chain, not inside the watchdog's: the watchdog may be
// stopped and dropped by the action itself (a reconnect disconnects first), and the
// action must still finish.
async::Task<Status> runDetached(std::function<async::Task<Status>()> action) {
  auto outcome = std::make_shared<async::SharedOutcome<Status>>();
  async::spawn(nullptr, runAction(std::move(action), outcome));
  co_return co_await outcome->wait();
}

}  // namespace

QString shortBundleVersion(const std::optional<QString>& version) {
  // Examples: an absent version or "" gives "(none)", and "abcdefghijklmnop" gives
  // "abcdefghijkl...".
  if (!version || version->isEmpty()) return QStringLiteral("(none)");
  if (version->size() > 12) return version->left(12) + QStringLiteral("...");
  return *version;
}

BundleWatchdog::BundleWatchdog(std::shared_ptr<api::MeApi> api, BundleWatchdogActions actions,
                               std::shared_ptr<Sleeper> sleeper, BundleWatchdogTimings timings,
                               client::NetworkLog& log)
    : api_(std::move(api)),
      actions_(std::move(actions)),
      sleeper_(std::move(sleeper)),
      timings_(timings),
      log_(log) {}

BundleWatchdog::~BundleWatchdog() = default;

void BundleWatchdog::start(std::optional<QString> baseline) {
  log_.info(kChannel, QStringLiteral("bundle watchdog: start baseline=%1").arg(shortBundleVersion(baseline)));
  baseline_ = std::move(baseline);
  // All per-run state is reset, and ++run_ makes any loop or cooldown from an earlier start fail
  // its run check.
  reconnecting_ = false;
  failures_ = 0;
  suspected_ = false;
  running_ = true;
  async::spawn(this, loop(++run_));
}

void BundleWatchdog::stop() {
  // Stopping a stopped watchdog does nothing and writes no log line; run_ is kept, and a running
  // loop ends because running_ is now false.
  if (!running_) return;
  log_.info(kChannel, QStringLiteral("bundle watchdog: stop"));
  running_ = false;
  baseline_.reset();
  reconnecting_ = false;
}

void BundleWatchdog::pollSucceeded() {
  failures_ = 0;
  suspected_ = false;
}

async::Task<void> BundleWatchdog::loop(quint64 run) {
  // Held here too: the facade must outlive a poll even if the watchdog's copy changes.
  const auto api = api_;
  while (isCurrent(run)) {
    if (reconnecting_) {
      co_await sleeper_->sleep(timings_.failurePause);
      continue;
    }
    // Without a baseline this is a plain fetch that sets one; with a baseline it is a long poll,
    // which the server answers when the version moves or the wait runs out.
    const bool fetchBaseline = !baseline_.has_value();
    std::optional<api::MeResult<api::ProfileReady>> answer;
    std::optional<QString> unexpected;
    try {
      if (fetchBaseline) {
        answer = co_await api->getProfileReady();
      } else {
        answer = co_await api->getProfileReady(*baseline_, timings_.longPollWaitSeconds);
      }
    } catch (const std::exception& e) {
      unexpected = QString::fromUtf8(e.what());
    }
    // If the watchdog was stopped or restarted during the poll, the answer is dropped without
    // touching any state.
    if (!isCurrent(run)) co_return;
    if (answer) {
      if (auto* ready = std::get_if<api::ProfileReady>(&*answer)) {
        pollSucceeded();
        if (fetchBaseline) {
          baseline_ = ready->expectedBundleVersion;
        } else if (ready->expectedBundleVersion != *baseline_) {
          co_await afterDrift(run, ready->expectedBundleVersion);
        }
        // The same version: the server's wait ran out; ask again at once.
        continue;
      }
      if (auto* failure = std::get_if<api::MeApiError>(&*answer)) {
        // Only MeApiError counts toward the consecutive failures; other results and exceptions are
        // logged and paused on without counting.
        co_await afterFailure(run, api::meApiErrorKind(*failure));
        continue;
      }
      // The third alternative falls through to the same log-and-pause path as an exception.
      unexpected = QString::fromStdString(std::get<Error>(*answer).to_string());
    }
    log_.error(kChannel, QStringLiteral("bundle watchdog: unexpected: %1").arg(unexpected.value_or(QString())));
    co_await sleeper_->sleep(timings_.failurePause);
  }
}

async::Task<void> BundleWatchdog::afterDrift(quint64 run, QString current) {
  log_.warn(kChannel, QStringLiteral("bundle watchdog: push drift (baseline=%1 -> current=%2)")
                          .arg(shortBundleVersion(baseline_), shortBundleVersion(current)));
  reconnecting_ = true;
  log_.info(kChannel, QStringLiteral("bundle watchdog: triggering silent reconnect"));
  Status outcome = co_await runDetached(actions_.reconnect);
  if (outcome.ok()) {
    // The baseline moves only after a successful reconnect. After a failed one the old baseline
    // stays, so once the cooldown ends the next poll reports the same drift and the reconnect is
    // tried again.
    if (isCurrent(run)) baseline_ = current;
  } else {
    log_.error(kChannel, QStringLiteral("bundle watchdog: reconnect failed: %1")
                             .arg(QString::fromStdString(outcome.error().to_string())));
  }
  // The flag holds the loop for the cooldown, so a bundle roll-out in several steps
  // costs one reconnect, not one per step.
  async::spawn(this, cooldown(run));
}

async::Task<void> BundleWatchdog::cooldown(quint64 run) {
  co_await sleeper_->sleep(timings_.cooldown);
  // Only the run number is compared: a cooldown left over from run 1 that wakes during run 2 (1 !=
  // 2) leaves run 2's flag alone.
  if (run == run_) reconnecting_ = false;
}

async::Task<void> BundleWatchdog::afterFailure(quint64 run, QString kind) {
  ++failures_;
  log_.warn(kChannel, QStringLiteral("bundle watchdog: long-poll failed (%1) [%2 consecutive]").arg(kind).arg(failures_));
  // suspected_ latches, so with suspectDeadAfter 3 the third failure triggers one check and the
  // fourth and fifth do not; pollSucceeded resets both.
  if (!suspected_ && failures_ >= timings_.suspectDeadAfter) {
    suspected_ = true;
    log_.warn(kChannel, QStringLiteral("bundle watchdog: tunnel suspected dead after %1 consecutive long-poll "
                                       "failures — verifying")
                            .arg(failures_));
    Status outcome = co_await runDetached(actions_.suspectDead);
    if (!outcome.ok()) {
      log_.error(kChannel, QStringLiteral("bundle watchdog: onSuspectDead failed: %1")
                               .arg(QString::fromStdString(outcome.error().to_string())));
    }
  }
  // The pause is skipped when the watchdog was stopped during the check, so the loop exits at
  // once.
  if (isCurrent(run)) co_await sleeper_->sleep(timings_.failurePause);
}

}  // namespace qor::health
