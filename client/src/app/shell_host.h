// The window side of the start: the QOR window, created hidden and drawn unseen until
// its first frame has been swapped, then shown by the boot sequence; or, when the start
// fails, the failure window in its place. QML engine warnings go to the error reporting
// the boot sequence installs.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtQml/QQmlApplicationEngine>
#include <QtQuick/QQuickWindow>

#include <functional>
#include <memory>

#include "app/app_actions.h"
#include "app/boot_failure_model.h"
#include "app/router.h"
#include "app/snack_bars.h"
#include "app/update_button_model.h"
#include "core/boot/boot_sequence.h"

namespace qor::app {

inline const QString kWindowTitle = QStringLiteral("QOR VPN");

struct ShellParts {
  Router& router;
  SnackBars& snackBars;
  UpdateButtonModel& update;
  AppActions& actions;
  std::function<void()> closeApp;  // the failure window's "Закрыть"
  // The app's own work once its first frame is on screen (the VPN settings, later the tray).
  std::function<void()> afterFirstFrame;
  QObject* home = nullptr;         // the home tab's view model
  QObject* settings = nullptr;     // the settings tab's view model
  QObject* splitTunnel = nullptr;  // the split-tunnel page's view model
  QObject* sheets = nullptr;       // the access sheets
  QObject* profile = nullptr;      // the profile tab's view model
};

class ShellHost : public QObject, public boot::BootHost {
  Q_OBJECT
 public:
  explicit ShellHost(ShellParts parts, QObject* parent = nullptr);
  ~ShellHost() override;

  async::Task<Status> prepareWindow() override;
  Status showWindow() override;
  void runApp(const boot::BootedApp& app, std::function<void()> firstFrame) override;
  bool runFailureApp(const boot::BootFailureScreen& screen,
                     std::function<void()> firstFrame) override;
  void showNotice(const QString& text) override;

  // Where QML warnings go; until set they are only logged.
  void setWarningSink(std::function<void(const QString&)> sink) { warningSink_ = std::move(sink); }
  // Brings the window to the front (a second start of the app asks for it).
  void raise();

  QQuickWindow* window() const { return window_; }
  QQmlApplicationEngine& engine() { return *engine_; }

 Q_SIGNALS:
  // The user closed the window.
  void closeRequested();

 private:
  Status load(const QUrl& url, const QVariantMap& properties);
  void renderUnseen(std::function<void()> firstFrame);
  void onWarnings(const QList<QQmlError>& warnings);

  ShellParts parts_;
  std::unique_ptr<QQmlApplicationEngine> engine_;
  QPointer<QQuickWindow> window_;
  std::unique_ptr<BootFailureModel> failure_;
  std::function<void(const QString&)> warningSink_;
  bool shown_ = false;
};

}  // namespace qor::app
