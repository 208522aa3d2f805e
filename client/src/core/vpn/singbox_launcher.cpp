#include "core/vpn/singbox_launcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>

#include <algorithm>
#include <array>

#include "core/async/delay.h"
#include "core/async/signal.h"
#include "core/platform/program_files.h"
#include "core/vpn/profile_prep.h"
#include "core/vpn/text_util.h"

namespace qor::vpn {
namespace {

constexpr qsizetype kStderrShown = 200;

QString defaultEngineName() {
  return QString::fromStdString(client::platform::executableName("sing-box"));
}

int exitCodeOf(const QProcess& process) {
  // A crash has no exit code of its own; -1 keeps it apart from every real one.
  return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

std::string shortened(const std::string& text) {
  const QString qt = QString::fromStdString(text);
  if (qt.size() <= kStderrShown) return text;
  return (qt.left(kStderrShown) + QStringLiteral("…")).toStdString();
}

}  // namespace

bool looksLikeRightsProblem(const std::string& stderrText) {
  static constexpr std::array<std::string_view, 6> kHints = {
      "administrator", "access is denied", "createfile", "wintun", "operation not permitted",
      "permission denied"};
  const std::string text = lowered(stderrText);
  return std::any_of(kHints.begin(), kHints.end(),
                     [&](std::string_view hint) { return text.find(hint) != std::string::npos; });
}

SingboxLauncher::SingboxLauncher(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
  if (options_.appDir.isEmpty()) options_.appDir = QCoreApplication::applicationDirPath();
  if (options_.tempDir.isEmpty()) options_.tempDir = QDir::tempPath();
  if (options_.engineName.isEmpty()) options_.engineName = defaultEngineName();
}

SingboxLauncher::~SingboxLauncher() {
  if (!process_) return;
  // Disposal cannot await: stop the engine the same way, but blocking.
  disconnect(process_, nullptr, this, nullptr);
  process_->terminate();
  if (!process_->waitForFinished(static_cast<int>(options_.stopGrace.count()))) {
    process_->kill();
    process_->waitForFinished();
  }
}

std::optional<QString> SingboxLauncher::locateExecutable() const {
  const QDir app(options_.appDir);
  for (const QString& relative : {QStringLiteral("data/singbox/"), QStringLiteral("singbox/"), QString()}) {
    const QString candidate = app.filePath(relative + options_.engineName);
    if (QFileInfo(candidate).isFile()) return candidate;
  }
  return std::nullopt;
}

QString SingboxLauncher::writeConfig(const Json& config, QString& error) const {
  const QString folder = QDir(options_.tempDir).filePath(QStringLiteral("qor-singbox"));
  if (Status made = client::platform::ensurePrivateFolder(QFileInfo(folder).filesystemFilePath()); !made) {
    error = QString::fromStdString(made.error().to_string());
    return {};
  }
  QSaveFile file(QDir(folder).filePath(QStringLiteral("config.json")));
  if (!file.open(QIODevice::WriteOnly)) {
    error = file.errorString();
    return {};
  }
  file.write(QByteArray::fromStdString(json::dump_pretty(config, 2)));
  if (!file.commit()) {
    error = file.errorString();
    return {};
  }
  return file.fileName();
}

void SingboxLauncher::attachOutput(QProcess* process,
                                   const std::shared_ptr<StderrCollector>& collector) {
  auto out = std::make_shared<OutputLines>();
  auto addOut = [this](const std::vector<std::string>& lines) {
    for (const std::string& line : lines) logs_.push("[out] " + line);
  };
  connect(process, &QProcess::readyReadStandardOutput, this,
          [process, out, addOut] { addOut(feedOutput(*out, process->readAllStandardOutput())); });
  connect(process, &QProcess::readyReadStandardError, this,
          [process, collector] { collector->feed(process->readAllStandardError()); });
  // QProcess has read every remaining byte by the time it reports the end.
  connect(process, &QProcess::finished, this, [out, addOut, collector] {
    addOut(out->finish());
    collector->finish();
  });
}

async::Task<LaunchResult> SingboxLauncher::start(const Json& serverProfile, SingboxMode mode,
                                                 const SplitTunnelConfig& split) {
  if (process_) co_return LaunchSpawnFailed{"already running"};
  const std::optional<QString> exe = locateExecutable();
  if (!exe) co_return LaunchExecutableMissing{};

  const Json config = mode == SingboxMode::tun ? patchProfileForTun(serverProfile, split)
                                               : patchProfileForSystemProxy(serverProfile);
  QString error;
  const QString configPath = writeConfig(config, error);
  if (configPath.isEmpty()) co_return LaunchSpawnFailed{"cannot spawn sing-box: " + error.toStdString()};

  auto* process = new QProcess(this);
  process->setProgram(*exe);
  process->setArguments({QStringLiteral("run"), QStringLiteral("-c"), configPath});
  process->setWorkingDirectory(QFileInfo(configPath).absolutePath());
  auto collector = std::make_shared<StderrCollector>(
      [this](const std::string& line) { logs_.push("[err] " + line); });
  attachOutput(process, collector);
  // Known from here on, so a stop (or the launcher's end) reaches an engine whose start
  // was cut short by the caller's time limit.
  process_ = process;

  {
    LaunchWaiter started;
    connect(process, &QProcess::started, &started, &LaunchWaiter::settled);
    connect(process, &QProcess::errorOccurred, &started, [&started](QProcess::ProcessError e) {
      if (e == QProcess::FailedToStart) emit started.settled();
    });
    process->start();
    if (process->state() == QProcess::Starting) co_await async::nextSignal(&started, &LaunchWaiter::settled);
  }
  if (process->state() != QProcess::Running) {
    const std::string message = process->errorString().toStdString();
    process_ = nullptr;
    process->deleteLater();
    co_return LaunchSpawnFailed{message};
  }

  if (mode == SingboxMode::tun) {
    LaunchResult early = co_await watchEarlyExit(process, collector);
    if (!std::holds_alternative<LaunchOk>(early)) co_return early;
  }
  connect(process, &QProcess::finished, this,
          [this, process](int code, QProcess::ExitStatus status) { onFinished(process, code, status); });
  co_return LaunchOk{};
}

// TUN mode fails fast when the engine lacks rights, so an exit within the watch is a
// start failure, explained by what the engine wrote on standard error.
async::Task<LaunchResult> SingboxLauncher::watchEarlyExit(QProcess* process,
                                                          std::shared_ptr<StderrCollector> collector) {
  {
    LaunchWaiter watch;
    connect(process, &QProcess::finished, &watch, &LaunchWaiter::settled);
    QTimer::singleShot(options_.startWatch, &watch, &LaunchWaiter::settled);
    co_await async::nextSignal(&watch, &LaunchWaiter::settled);
  }
  if (process->state() != QProcess::NotRunning) co_return LaunchOk{};
  if (!collector->complete()) co_await async::delay(std::chrono::milliseconds(50));
  const int code = exitCodeOf(*process);
  if (process_ == process) process_ = nullptr;
  process->deleteLater();
  if (looksLikeRightsProblem(collector->text())) co_return LaunchNeedsAdmin{};
  co_return LaunchSpawnFailed{"sing-box exited (code " + std::to_string(code) +
                              "): " + shortened(collector->text())};
}

void SingboxLauncher::onFinished(QProcess* process, int code, QProcess::ExitStatus status) {
  if (process_ == process) process_ = nullptr;
  process->deleteLater();
  emit exited(status == QProcess::NormalExit ? code : -1);
}

async::Task<void> SingboxLauncher::stop() {
  QPointer<QProcess> process = process_;
  if (!process) co_return;
  {
    LaunchWaiter done;
    connect(process, &QProcess::finished, &done, &LaunchWaiter::settled);
    QTimer::singleShot(options_.stopGrace, &done, &LaunchWaiter::settled);
    process->terminate();
    co_await async::nextSignal(&done, &LaunchWaiter::settled);
  }
  if (process && process->state() != QProcess::NotRunning) {
    LaunchWaiter killed;
    connect(process, &QProcess::finished, &killed, &LaunchWaiter::settled);
    process->kill();
    co_await async::nextSignal(&killed, &LaunchWaiter::settled);
  }
  // An engine whose start was cut short never got its end handler (onFinished): forget
  // it here, or the launcher would count it as running and refuse the next start.
  if (process && process_ == process) {
    process_ = nullptr;
    process->deleteLater();
  }
}

}  // namespace qor::vpn
