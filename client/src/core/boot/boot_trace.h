// The start-up trace: every start-up step as one timed line ("+123ms label", and for a
// failed step " — ОШИБКА: error"), written to the network log on channel "boot" and kept
// for the boot report. Steps run with a time limit and fall back instead of stopping
// the start; only the strict session read can fail it. The trace also owns the one-time
// reveal of the window and the watchdog that reveals it when no first frame comes.
#pragma once

#include <QtCore/QElapsedTimer>
#include <QtCore/QStringList>
#include <QtCore/QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "core/async/task.h"
#include "core/boot/boot_scrubber.h"
#include "core/async/time_limit.h"
#include "core/netlog/network_log.h"
#include "error.h"

namespace qor::boot {

inline const QString kDefaultRevealReason = QStringLiteral("первый кадр");

struct BootLimits {
  std::chrono::milliseconds step{5000};
  std::chrono::milliseconds sessionRead{20000};
  std::chrono::milliseconds windowWatchdog{60000};
};

class BootTrace {
 public:
  static constexpr int kMaxLineLength = 300;

  explicit BootTrace(BootLimits limits = {}, client::NetworkLog& log = client::NetworkLog::instance(),
                     EnvReader env = processEnvironment());
  BootTrace(const BootTrace&) = delete;
  BootTrace& operator=(const BootTrace&) = delete;

  // "+{ms}ms {label}[ — ОШИБКА: {error}]", scrubbed, cut to 300 characters plus "…".
  static QString formatLine(qint64 elapsedMs, const QString& label, const std::optional<QString>& error,
                            const EnvReader& env);

  void mark(const QString& label);
  void markFailed(const QString& label, const QString& error);

  // Runs `action` within the step limit: its value (and the label marked), or the
  // fallback (and the label marked failed) on a failure or a time-out.
  template <class T>
  async::Task<T> step(QString label, std::function<async::Task<Result<T>>()> action, T fallback) {
    Result<T> outcome = co_await limited<T>(std::move(action), limits_.step);
    if (outcome) {
      mark(label);
      co_return std::move(*outcome);
    }
    markFailed(label, QString::fromStdString(outcome.error().to_string()));
    co_return fallback;
  }

  // Runs `action` within the session-read limit and says how it went; the caller marks
  // the line, since a lenient and a strict read word it differently.
  template <class T>
  async::Task<Result<T>> sessionRead(std::function<async::Task<Result<T>>()> action) {
    co_return co_await limited<T>(std::move(action), limits_.sessionRead);
  }

  // The strict session read: the label marked on success, marked failed on a failure.
  template <class T>
  async::Task<Result<T>> stepStrict(QString label, std::function<async::Task<Result<T>>()> action) {
    Result<T> outcome = co_await sessionRead<T>(std::move(action));
    if (outcome) {
      mark(label);
    } else {
      markFailed(label, QString::fromStdString(outcome.error().to_string()));
    }
    co_return outcome;
  }

  // What reveal does to the window (show and focus), and what the watchdog ships after
  // it revealed the window itself.
  void setWindowShower(std::function<Status()> show) { show_ = std::move(show); }
  void setWatchdogReport(std::function<void()> report) { watchdogReport_ = std::move(report); }
  // One shot; arming again replaces the running one.
  void armWindowWatchdog();
  // Once per process: marks "окно показано ({reason})", stops the watchdog, shows.
  void reveal(const QString& reason = kDefaultRevealReason);

  QStringList trace() const { return lines_; }
  bool anyStepFailed() const { return failed_; }
  bool revealed() const { return revealed_; }
  const BootLimits& limits() const { return limits_; }
  const EnvReader& env() const { return env_; }

 private:
  template <class T>
  static async::Task<Result<T>> guarded(std::function<async::Task<Result<T>>()> action) {
    try {
      co_return co_await action();
    } catch (const std::exception& e) {
      co_return Error(e.what());
    }
  }
  template <class T>
  async::Task<Result<T>> limited(std::function<async::Task<Result<T>>()> action, std::chrono::milliseconds limit) {
    std::optional<Result<T>> outcome = co_await async::withTimeLimit(guarded<T>(std::move(action)), limit);
    if (!outcome) co_return Error(timeoutText(limit));
    co_return std::move(*outcome);
  }
  static std::string timeoutText(std::chrono::milliseconds limit);
  void add(const QString& label, const std::optional<QString>& error);
  void onWatchdog();

  BootLimits limits_;
  client::NetworkLog& log_;
  EnvReader env_;
  QElapsedTimer stopwatch_;
  QStringList lines_;
  bool failed_ = false;
  bool revealed_ = false;
  std::unique_ptr<QTimer> watchdog_;
  std::function<Status()> show_;
  std::function<void()> watchdogReport_;
};

}  // namespace qor::boot
