// The start of the client app as one object: the start-up steps in their fixed order,
// each traced; the session read that may fail the start (and then the failure screen,
// the strict-failure marker and a "fatal" report); the reveal of the window after the
// first frame; and, once the app is on screen, the validation of a restored session.
//
// The window and what fills it are the app shell's; it supplies them as a BootHost. The
// tests drive the sequence with a headless one.
#pragma once

#include <QtCore/QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "core/access/access_binding.h"
#include "core/access/access_binding_notifier.h"
#include "core/access/activated_keys_store.h"
#include "core/api/device_fingerprint.h"
#include "core/api/me_api.h"
#include "core/boot/boot_failure.h"
#include "core/boot/boot_flags.h"
#include "core/boot/boot_report.h"
#include "core/boot/boot_trace.h"
#include "core/session/session_controller.h"
#include "core/session/session_snapshot.h"
#include "core/session/session_validator.h"
#include "core/storage/session_store.h"

namespace qor::boot {

// What the normal app starts with.
struct BootedApp {
  std::optional<storage::PersistedSession> restoredSession;
  access::AccessBinding initialBinding;
};

class BootHost {
 public:
  virtual ~BootHost() = default;
  // Initialises the window manager and waits until the window is ready to show.
  virtual async::Task<Status> prepareWindow() = 0;
  // Shows and focuses the window.
  virtual Status showWindow() = 0;
  // Runs the app; calls `firstFrame` once, after the app's first frame.
  virtual void runApp(const BootedApp& app, std::function<void()> firstFrame) = 0;
  // Runs the failure screen instead; false when its first frame cannot be awaited.
  virtual bool runFailureApp(const BootFailureScreen& screen, std::function<void()> firstFrame) = 0;
  // A short notice over the app's content (clearing the ones shown before).
  virtual void showNotice(const QString& text) = 0;
};

// What the start reads and publishes: the stored session and keys, the state the app
// starts from, and what the reports and the validation after the first frame use.
struct BootDeps {
  QUrl apiBaseUrl;  // where the start-up reports go
  std::shared_ptr<storage::SessionStore> store;
  std::shared_ptr<access::ActivatedKeysStore> activatedKeys;
  session::SessionSnapshotNotifier* snapshot = nullptr;
  access::AccessBindingNotifier* binding = nullptr;
  std::shared_ptr<api::MeApi> me;
  std::shared_ptr<api::DeviceFingerprint> fingerprint;
  session::SessionController* session = nullptr;
};

struct BootOptions {
  BootLimits limits;
  // The preferences file; nothing: PrefsGuard::locate.
  std::optional<std::optional<std::filesystem::path>> preferencesFile;
  // The folder of the strict-failure marker; nothing: the client's local data folder.
  std::optional<std::optional<std::filesystem::path>> flagsFolder;
  // Reads the stored session; nothing: the session store's load.
  std::function<async::Task<Result<std::optional<storage::PersistedSession>>>()> loadSession;
  // Turns on the network log's file; nothing: the app's log in its default folder.
  std::function<void()> startFileLogging;
  // The path of the network log file for the failure screen, when there is one.
  std::function<std::optional<QString>()> logFilePath;
  EnvReader env = processEnvironment();
  // Error reporting through the diagnostics reporter: installed once the app's state
  // exists; a start that fails after that hands its error over as well.
  std::function<void()> installErrorReporting;
  std::function<void(const QString& error)> reportUnhandledError;
};

class BootSequence {
 public:
  BootSequence(BootDeps deps, BootHost& host, client::NetworkLog& log = client::NetworkLog::instance(),
               BootOptions options = {});
  ~BootSequence();

  // Runs the start. On success the app is running (`app()`); on a failed start the
  // failure screen is (`failure()`).
  async::Task<void> run();

  BootTrace& trace() { return trace_; }
  const std::optional<BootedApp>& app() const { return app_; }
  const std::optional<BootFailureScreen>& failure() const { return failure_; }
  // The outcome of validating the restored session after the first frame, once known.
  const std::optional<session::SessionValidationOutcome>& validation() const { return validation_; }
  // Resolves when the post-first-frame work (report, validation) has finished.
  bool afterFirstFrameDone() const { return afterFirstFrameDone_; }

 private:
  struct Interrupted {
    QString text;
    bool strictFailure = false;
  };

  async::Task<std::optional<Interrupted>> runSteps();
  async::Task<Result<std::optional<storage::PersistedSession>>> loadSession();
  async::Task<void> afterFirstFrame();
  async::Task<void> failStart(Interrupted failure);
  void shipReport(BootReportContent content, bool mayComputeFingerprint = true);

  BootDeps deps_;
  BootHost& host_;
  client::NetworkLog& log_;
  BootOptions options_;
  BootTrace trace_;
  BootFlags flags_;
  std::unique_ptr<BootReport> report_;
  std::optional<BootedApp> app_;
  std::optional<BootFailureScreen> failure_;
  std::optional<session::SessionValidationOutcome> validation_;
  bool afterFirstFrameDone_ = false;
  bool errorReportingInstalled_ = false;
  QObject lifetime_;  // background work (reports, validation) ends with the sequence
};

}  // namespace qor::boot
