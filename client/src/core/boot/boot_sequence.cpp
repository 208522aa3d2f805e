/*
 * Drives the application start as one coroutine. run() awaits runSteps(), which starts logging,
 * traces each step, reads the stored session strictly or leniently, sets the initial snapshot and
 * binding, and hands the app to the host. An interruption, or an exception that escapes the steps,
 * goes to failStart(). failStart() marks a strict failure, shows the failure screen and ships a
 * fatal report. The work after the first frame and every report are spawned with lifetime_ as
 * owner, so they are destroyed together with this sequence.
 */
#include "core/boot/boot_sequence.h"

#include <QtCore/QPointer>

#include "core/boot/prefs_guard.h"

namespace qor::boot {
namespace {

using SessionLoad = Result<std::optional<storage::PersistedSession>>;

QString errorText(const Error& error) { return QString::fromStdString(error.to_string()); }

}  // namespace

BootSequence::BootSequence(BootDeps deps, BootHost& host, client::NetworkLog& log, BootOptions options)
    : deps_(std::move(deps)),
      host_(host),
      log_(log),
      options_(std::move(options)),
      trace_(options_.limits, log_, options_.env),
      flags_(options_.flagsFolder ? BootFlags(*options_.flagsFolder) : BootFlags::forThisUser()) {}

BootSequence::~BootSequence() = default;

async::Task<void> BootSequence::run() {
  std::optional<Interrupted> interrupted;
  try {
    // Only a failed strict session read returns an Interrupted; an exception from any step becomes
    // a non-strict interruption, which does not write the marker.
    interrupted = co_await runSteps();
  } catch (const std::exception& e) {
    interrupted = Interrupted{QString::fromUtf8(e.what()), false};
  }
  if (interrupted) co_await failStart(std::move(*interrupted));
}

async::Task<std::optional<BootSequence::Interrupted>> BootSequence::runSteps() {
  // 1. Logging first, so every line after it reaches the file.
  if (options_.startFileLogging) {
    options_.startFileLogging();
  } else {
    log_.initFileLogging();
  }
  trace_.mark(QStringLiteral("старт"));
  trace_.setWindowShower([this] { return host_.showWindow(); });
  trace_.setWatchdogReport([this] {
    // The machine may be what hangs: no fingerprint work on this path.
    shipReport({QStringLiteral("no-first-frame"), trace_.trace(), std::nullopt, std::nullopt}, false);
  });
  trace_.armWindowWatchdog();

  // 2.-4. Steps that may fail without stopping the start. The actions are named before
  // they are awaited: g++ 12 mishandles capturing closures made inside a co_await.
  std::function<async::Task<Result<bool>>()> prepareWindow = [this]() -> async::Task<Result<bool>> {
    Status ready = co_await host_.prepareWindow();
    if (!ready) co_return std::move(ready).error();
    co_return true;
  };
  (void)co_await trace_.step<bool>(QStringLiteral("окно готово"), prepareWindow, false);
  const std::optional<std::filesystem::path> prefsFile =
      options_.preferencesFile ? *options_.preferencesFile : PrefsGuard::locate(trace_, options_.env);
  PrefsGuard guard(prefsFile, trace_, log_);
  // guard is captured by reference; each of these lambdas is awaited within this frame, while
  // guard still lives.
  std::function<async::Task<Result<bool>>()> readState = [&guard]() -> async::Task<Result<bool>> {
    co_return guard.hasStoredState();
  };
  // hasStoredState chooses between the lenient and the strict session read below.
  const bool hasStoredState = co_await trace_.step<bool>(QStringLiteral("локальное состояние"), readState, true);
  std::function<async::Task<Result<bool>>()> checkPrefs = [&guard]() -> async::Task<Result<bool>> {
    guard.ensureUsable();
    co_return true;
  };
  (void)co_await trace_.step<bool>(QStringLiteral("файл настроек проверен"), checkPrefs, false);

  // 5.-7. The session.
  const bool afterStrictFailure = flags_.previousBootFailedStrict();
  if (afterStrictFailure) trace_.mark(QStringLiteral("прошлый запуск не прочитал вход — не настаиваем"));
  std::optional<storage::PersistedSession> restored;
  std::function<async::Task<SessionLoad>()> load = [this] { return loadSession(); };
  // Lenient path, used on a first run or after a marked strict failure: a failed read is only
  // traced and the app starts with no restored session. A successful read clears the marker.
  if (!hasStoredState || afterStrictFailure) {
    const QString label = afterStrictFailure ? QStringLiteral("сессия прочитана (после отказа)")
                                             : QStringLiteral("сессия прочитана (первый запуск)");
    SessionLoad loaded = co_await trace_.sessionRead<std::optional<storage::PersistedSession>>(load);
    if (loaded) {
      trace_.mark(label);
      flags_.clearStrictFailure();
      restored = std::move(*loaded);
    } else {
      trace_.markFailed(label, errorText(loaded.error()));
    }
  } else {
    const QString label = QStringLiteral("сессия прочитана");
    SessionLoad loaded = co_await trace_.stepStrict<std::optional<storage::PersistedSession>>(label, load);
    // Strict path: a failed read stops the start with strictFailure set, so failStart writes the
    // marker and the next start takes the lenient path.
    if (!loaded) co_return Interrupted{BootFailure{label, errorText(loaded.error())}.text(), true};
    flags_.clearStrictFailure();
    restored = std::move(*loaded);
  }

  // 8. Keys revoked long ago are no use to anyone.
  auto keys = deps_.activatedKeys;
  // The closure captures its own copy of the keys handle rather than this.
  std::function<async::Task<Result<int>>()> prune = [keys]() -> async::Task<Result<int>> {
    co_return co_await keys->pruneRevokedOlderThan();
  };
  (void)co_await trace_.step<int>(QStringLiteral("локальные ключи подчищены"), prune, 0);

  // 9. The state the app starts from; a restored key is `validating` until checked.
  deps_.snapshot->set(restored);
  // With a restored session the binding starts as validating, otherwise as unbound. app_ records
  // the binding value that was just set.
  deps_.binding->set(restored ? access::AccessBinding::validating() : access::AccessBinding::unbound());
  app_ = BootedApp{restored, deps_.binding->value()};

  // 10.
  if (options_.installErrorReporting) {
    options_.installErrorReporting();
    // failStart forwards the failure to error reporting only once this flag is set.
    errorReportingInstalled_ = true;
  }

  // 11.-12.
  trace_.mark(QStringLiteral("runApp"));
  // The host may call back after this sequence has gone (a frame that comes late).
  host_.runApp(*app_, [this, alive = QPointer<QObject>(&lifetime_)] {
    // When the sequence is destroyed, lifetime_ goes with it and the QPointer turns null. Spawning
    // with lifetime_ as owner also destroys afterFirstFrame if the sequence dies while it is
    // suspended.
    if (alive) async::spawn(&lifetime_, afterFirstFrame());
  });
  co_return std::nullopt;
}

async::Task<SessionLoad> BootSequence::loadSession() {
  if (options_.loadSession) co_return co_await options_.loadSession();
  co_return co_await deps_.store->load();
}

async::Task<void> BootSequence::afterFirstFrame() {
  trace_.reveal();
  if (trace_.anyStepFailed()) {
    // Steps that failed without stopping the start are reported only after the first frame, with
    // the full trace.
    shipReport({QStringLiteral("failed-steps"), trace_.trace(), std::nullopt, std::nullopt});
  }
  if (app_ && app_->restoredSession) {
    // Validation runs only for a restored session. Its outcome is kept in validation_ and may
    // raise a notice; an error is only logged.
    session::SessionValidator validator(app_->restoredSession, deps_.me, deps_.activatedKeys, *deps_.binding,
                                        *deps_.session);
    auto outcome = co_await validator.validate();
    if (outcome) {
      validation_ = *outcome;
      if (auto notice = session::validationNotice(*outcome)) host_.showNotice(*notice);
    } else {
      log_.error(QStringLiteral("boot"), QStringLiteral("проверка сессии: %1").arg(errorText(outcome.error())));
    }
  }
  afterFirstFrameDone_ = true;
}

async::Task<void> BootSequence::failStart(Interrupted failure) {
  trace_.markFailed(QStringLiteral("запуск"), failure.text);
  // The next start reads the session leniently instead of failing the same way.
  if (failure.strictFailure) flags_.markStrictFailure();
  // The log path comes from the options' provider when one is given, else from the NetworkLog's
  // file path when that path is non-empty.
  BootFailureScreen screen{failure.text, QString(), options_.logFilePath ? options_.logFilePath() : std::nullopt};
  if (!options_.logFilePath) {
    const QString path = log_.filePath();
    if (!path.isEmpty()) screen.logPath = path;
  }
  failure_ = screen;
  const bool scheduled =
      host_.runFailureApp(screen, [this, alive = QPointer<QObject>(&lifetime_)] {
        if (alive) trace_.reveal(QStringLiteral("экран аварии"));
      });
  // runFailureApp reports whether a frame was scheduled; without one, the trace is revealed here
  // instead of from the frame callback.
  if (!scheduled) trace_.reveal(QStringLiteral("экран аварии без кадра"));
  // The fatal report is shipped whether or not a frame came; it carries the failure text and no
  // stack.
  shipReport({QStringLiteral("fatal"), trace_.trace(), failure.text, std::nullopt});
  if (errorReportingInstalled_ && options_.reportUnhandledError) options_.reportUnhandledError(failure.text);
  co_return;
}

void BootSequence::shipReport(BootReportContent content, bool mayComputeFingerprint) {
  // The reporter is created on first use and then kept, so its once-per-kind record covers every
  // report this sequence ships.
  if (!report_) {
    report_ = std::make_unique<BootReport>(deps_.apiBaseUrl, deps_.fingerprint, options_.env);
  }
  // A report still sending when the sequence is destroyed is dropped at its pending co_await.
  async::spawn(&lifetime_, report_->ship(std::move(content), mayComputeFingerprint));
}

}  // namespace qor::boot
