#include "core/boot/boot_trace.h"

namespace qor::boot {

BootTrace::BootTrace(BootLimits limits, client::NetworkLog& log, EnvReader env)
    : limits_(limits), log_(log), env_(std::move(env)) {
  stopwatch_.start();
}

QString BootTrace::formatLine(qint64 elapsedMs, const QString& label, const std::optional<QString>& error,
                              const EnvReader& env) {
  QString line = QStringLiteral("+%1ms %2").arg(elapsedMs).arg(label);
  if (error) line += QStringLiteral(" — ОШИБКА: ") + *error;
  line = scrubBootText(line, env);
  if (line.size() > kMaxLineLength) line = line.left(kMaxLineLength) + QStringLiteral("…");
  return line;
}

std::string BootTrace::timeoutText(std::chrono::milliseconds limit) {
  return "не уложился в " + std::to_string(limit.count()) + " мс";
}

void BootTrace::add(const QString& label, const std::optional<QString>& error) {
  const QString line = formatLine(stopwatch_.elapsed(), label, error, env_);
  lines_.append(line);
  if (error) {
    failed_ = true;
    log_.error(QStringLiteral("boot"), line);
  } else {
    log_.info(QStringLiteral("boot"), line);
  }
}

void BootTrace::mark(const QString& label) { add(label, std::nullopt); }

void BootTrace::markFailed(const QString& label, const QString& error) { add(label, error); }

void BootTrace::armWindowWatchdog() {
  watchdog_ = std::make_unique<QTimer>();
  watchdog_->setSingleShot(true);
  QObject::connect(watchdog_.get(), &QTimer::timeout, [this] { onWatchdog(); });
  watchdog_->start(limits_.windowWatchdog);
}

void BootTrace::onWatchdog() {
  if (revealed_) return;
  markFailed(QStringLiteral("первый кадр"), QStringLiteral("не пришёл за 60 с — показываю окно как есть"));
  reveal();
  if (watchdogReport_) watchdogReport_();
}

void BootTrace::reveal(const QString& reason) {
  if (revealed_) return;
  revealed_ = true;
  mark(QStringLiteral("окно показано (%1)").arg(reason));
  if (watchdog_) watchdog_->stop();
  Status shown = show_ ? show_() : Status{};
  if (!shown) markFailed(QStringLiteral("показ окна"), QString::fromStdString(shown.error().to_string()));
}

}  // namespace qor::boot
