/*
 * Builds the window app's objects in member order and joins them with callbacks: the core through
 * the wiring, the router, snack bars, update models, feeds, the shell host, and last the boot
 * sequence that start runs. quit disconnects the VPN and ends the event loop exactly once. That
 * happens when the disconnect completes or after a five-second grace, whichever comes first. The
 * desktop integration is created only after the first frame; commands from other starts that
 * arrive earlier are queued and replayed then.
 */
#include "app/client_app.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>

#include <utility>

#include "core/netlog/network_log.h"
#include "core/platform/url_opener.h"
#include "desktop/tray_icon_file.h"

namespace qor::app {

namespace {

constexpr int kDisconnectGraceMs = 5000;

// openLink reports whether anything opened the URL, while openInBrowser only logs a warning when
// nothing did.
bool openLink(const QString& url) { return client::platform::openExternalUrl(url.toStdString()); }

void openInBrowser(const QString& url) {
  if (!client::platform::openExternalUrl(url.toStdString())) {
    client::NetworkLog::instance().warn(QStringLiteral("app"),
                                        QStringLiteral("could not open %1").arg(url));
  }
}

}  // namespace

// Members are built in declaration order. host_ dereferences home_ and access_ while it is built,
// so both must stay declared before it. The lambdas that reach access_ or desktop_ run only after
// construction.
ClientApp::ClientApp(ClientAppOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)), wiring_(options_.wiring), router_(false),
      updateButton_(wiring_.updateCheck(), wiring_.updateApply()),
      updateReactions_(
          {wiring_.updateApply(), snackBars_,
           options_.openUrl ? options_.openUrl : std::function<void(const QString&)>(openInBrowser),
           [this] { return wiring_.vpnConnected(); }}),
      actions_([this] { quit(); }),
      clipboard_([this](const QString& notice) { snackBars_.showText(notice); }),
      access_(wiring_.accessFeed(
          {[this](const QString& text) { snackBars_.showText(text); }, &clipboard_,
           [this] { router_.go(QStringLiteral("/")); }, [this] { quit(); },
           options_.openUrl ? options_.openUrl
                            : std::function<void(const QString&)>(openInBrowser)})),
      home_(wiring_.homeFeed({[this] { router_.go(QStringLiteral("/profile")); },
                              [this](const QString& text) { snackBars_.showText(text); },
                              [this](const QString& sheet) { access_->openSheet(sheet); },
                              clipboard_.copier()})),
      settings_(wiring_.root(), {[this] { router_.push(QStringLiteral("/settings/split-tunnel")); },
                                 [this](const QString& text) { snackBars_.showText(text); },
                                 [this] { snackBars_.clear(); },
                                 options_.openLink ? options_.openLink
                                                   : std::function<bool(const QString&)>(openLink),
                                 QCoreApplication::applicationFilePath()}),
      host_({router_, snackBars_, updateButton_, actions_, [this] { quit(); },
             [this] {
               // This is the first-frame hook: stored VPN settings are loaded and the desktop
               // parts started only once the window has drawn.
               wiring_.hydrateVpnSettings();
               startDesktop();
             },
             &home_->model(), &settings_.settings(), &settings_.splitTunnel(), &access_->sheets(),
             &access_->profile()}) {
  // The router starts without a session and follows the stored session from here on.
  connect(&wiring_, &AppWiring::sessionChanged, &router_, &Router::setHasSession);
  connect(&host_, &ShellHost::closeRequested, this, &ClientApp::quit);

  boot::BootOptions bootOptions = options_.boot;
  // The boot sequence decides when to install error reporting; from then on the shell's warnings
  // are reported as plumeError diagnostics.
  bootOptions.installErrorReporting = [this] {
    host_.setWarningSink([this](const QString& warning) {
      wiring_.report(client::DiagnosticKind::plumeError, warning);
    });
  };
  bootOptions.reportUnhandledError = [this](const QString& error) {
    wiring_.report(client::DiagnosticKind::unhandledZoneError, error);
  };
  // The boot sequence is built last, after both hooks are set, because the options are moved into
  // it.
  boot_ = wiring_.bootSequence(host_, std::move(bootOptions));
}

ClientApp::~ClientApp() = default;

void ClientApp::start() { async::spawn(this, boot_->run()); }

void ClientApp::quit() {
  // Later calls from the tray, the button or a closing window are ignored once quitting has begun.
  if (quitting_) return;
  quitting_ = true;
  std::function<void()> exit = options_.exit;
  if (!exit) exit = [] { QCoreApplication::quit(); };
  // The shared flag lets exit run once, even though both the timer and the disconnect completion
  // call finish.
  auto once = std::make_shared<bool>(false);
  auto finish = [exit, once] {
    if (*once) return;
    *once = true;
    exit();
  };
  // A tunnel that does not go down in time must not keep the app from ending.
  QTimer::singleShot(kDisconnectGraceMs, this, finish);
  // The disconnect's outcome is ignored; success or error alike ends the app.
  wiring_.disconnectVpn([finish](bool) { finish(); });
}

void ClientApp::startDesktop() {
  // A second call, or a call before any window exists, does nothing, so the integration is made at
  // most once.
  if (desktop_ || host_.window() == nullptr) return;
  desktop_ = std::make_unique<desktop::DesktopIntegration>(
      desktop::DesktopIntegrationParts{
          wiring_.vpn(), wiring_.updateCheck(), wiring_.updateApply(), host_.window(),
          desktop::trayIconFile(QCoreApplication::applicationDirPath())},
      this);
  desktop_->setCloseToTray(settings_.closeToTray());
  // Keeps the integration's close-to-tray behaviour in step with the setting as it changes.
  connect(&settings_, &SettingsFeed::closeToTrayChanged, desktop_.get(),
          [this](bool on) { desktop_->setCloseToTray(on); });
  connect(desktop_.get(), &desktop::DesktopIntegration::trayChanged, this, [this] {
    // Passes the tray's current visibility and host to the settings screen whenever they change.
    settings_.setTray({desktop_->trayShown(), desktop_->trayHost()});
  });
  desktop_->start();
  // std::exchange empties the queue before replaying it, so each early command is handled once, in
  // arrival order.
  for (const QString& command : std::exchange(pendingCommands_, {}))
    desktop_->handleCommand(command);
}

void ClientApp::handleCommand(const QString& command) {
  // This app listens for other starts before its window exists; a command that comes
  // that early waits for the bridge, which starts after the first frame.
  if (!desktop_) {
    pendingCommands_.append(command);
    return;
  }
  desktop_->handleCommand(command);
}

}  // namespace qor::app
