/*
 * Builds the settings and split-tunnel view models and wires their actions: VPN changes are
 * spawned as tasks on the VPN controller, while autostart changes and link opening run on a
 * worker. It watches the core's VPN setting holders, the switch-in-flight flag and the warning
 * holder. `refresh` rebuilds both models' inputs in full from these and from the feed's own
 * autostart and tray state. Because of this, any action's outcome reaches the screens only through
 * a holder change, `setTray` or an explicit `refresh`. A warning is shown as a snack bar and then
 * cleared from its holder.
 */
#include "app/settings_feed.h"

#include <QtCore/QTimer>

#include "app/app_icon_files.h"
#include "app/root/app_root.h"
#include "core/async/worker.h"
#include "core/netlog/network_log.h"
#include "core/platform/autostart.h"
#include "desktop/tray_texts.h"

namespace qor::app {

namespace {

// Log channel for every log line in this file.
const QString kChannel = QStringLiteral("settings");

// Accepts exactly one '@' with text on both sides and no space: "a@b" passes; "@b", "a@" and "a
// b@c" fail.
bool looksLikeAddress(const QString& text) {
  const qsizetype at = text.indexOf(QLatin1Char('@'));
  return at > 0 && at < text.size() - 1 && !text.contains(QLatin1Char(' ')) && text.count(QLatin1Char('@')) == 1;
}

}  // namespace

QString supportEmailAddress() {
  const QString configured = qEnvironmentVariable("QOR_SUPPORT_EMAIL").trimmed();
  // The variable is read and trimmed on every call; a value without that shape falls back to the
  // default constant.
  return looksLikeAddress(configured) ? configured : QString::fromLatin1(kDefaultSupportEmail);
}

SettingsFeed::SettingsFeed(AppRoot& core, SettingsShell shell, QObject* parent)
    : QObject(parent), core_(core), shell_(std::move(shell)) {
  // Read synchronously once here; afterwards it changes only when `setLaunchAtLogin`'s worker
  // reports back.
  launchAtLogin_ = client::platform::autostartInstalled();

  settings::SettingsActions actions;
  // This setter does not refresh; the screen follows through the watched transport holder.
  actions.setTransport = [this](vpn::TransportPreference value) {
    auto& vpn = core_.vpnController();
    async::spawn(&vpn, vpn.setTransport(value));
  };
  actions.openSplitTunnel = [this] {
    // An unset shell callback is skipped; calling an empty `std::function` would throw.
    if (shell_.openSplitTunnel) shell_.openSplitTunnel();
  };
  actions.openSupport = [this] { openSupport(); };
  actions.setLaunchAtLogin = [this](bool on) { setLaunchAtLogin(on); };
  actions.setCloseToTray = [this](bool on) { setCloseToTray(on); };
  settings_ = std::make_unique<settings::SettingsModel>(std::move(actions));

  settings::SplitActions split;
  split.setMode = [this](vpn::SplitMode mode) {
    auto& vpn = core_.vpnController();
    async::spawn(&vpn, vpn.setSplitMode(mode));
  };
  split.setBypassRu = [this](bool on) {
    auto& vpn = core_.vpnController();
    async::spawn(&vpn, vpn.setSplitBypassRu(on));
  };
  split.setUrlRules = [this](std::vector<vpn::UrlRule> rules) {
    auto& vpn = core_.vpnController();
    async::spawn(&vpn, vpn.setSplitUrlRules(std::move(rules)));
  };
  split.setAppRules = [this](std::vector<vpn::AppRule> rules) {
    auto& vpn = core_.vpnController();
    async::spawn(&vpn, vpn.setSplitAppRules(std::move(rules)));
  };
  // The model's completion callback is handed on, and `loadInstalledApps` calls it after the
  // worker scan.
  split.loadInstalledApps = [this](auto done) { loadInstalledApps(std::move(done)); };
  split.showSnack = [this](const QString& text) {
    if (shell_.showSnack) shell_.showSnack(text);
  };
  split_ = std::make_unique<settings::SplitTunnelModel>(std::move(split));

  // Every watch ends with this feed.
  auto& held = core_.vpnSettings();
  // Every watched change rebuilds the inputs of both models, not only the part that changed.
  held.transportPreferenceProvider.watch(this, [this] { refresh(); });
  held.splitModeProvider.watch(this, [this] { refresh(); });
  held.splitBypassRuProvider.watch(this, [this] { refresh(); });
  held.splitUrlRulesProvider.watch(this, [this] { refresh(); });
  held.splitAppRulesProvider.watch(this, [this] { refresh(); });
  core_.settingsSwitchInFlight().watch(this, [this] { refresh(); });
  core_.settingsWarning().watch(this, [this] { onWarning(); });
  // The first `refresh` fills the models with current values, and the first `onWarning` shows a
  // warning already pending before the feed existed.
  refresh();
  onWarning();
}

SettingsFeed::~SettingsFeed() = default;

bool SettingsFeed::closeToTray() const {
  // An absent or unreadable key counts as true.
  return core_.preferences().getBool(kCloseToTrayKey).value_or(true);
}

void SettingsFeed::setTray(TrayFacts facts) {
  // The tray facts are not watched, so a refresh is needed here for `trayShown` and the platform
  // note.
  tray_ = std::move(facts);
  refresh();
}

void SettingsFeed::refresh() {
  const auto& held = core_.vpnSettings();
  settings::SettingsInputs in;
  in.transport = held.transportPreferenceProvider.value();
  in.switchInFlight = core_.settingsSwitchInFlight().value();
  in.splitMode = held.splitModeProvider.value();
  in.bypassRu = held.splitBypassRuProvider.value();
  // The settings model gets only the rule counts; the full lists go to the split-tunnel model
  // below.
  in.appRules = held.splitAppRulesProvider.value().size();
  in.urlRules = held.splitUrlRulesProvider.value().size();
  in.launchAtLogin = launchAtLogin_;
  in.closeToTray = closeToTray();
  in.trayShown = tray_.shown;
  in.supportEmail = supportEmailAddress();
  in.platformNote = desktop::platformNote(tray_.shown, in.closeToTray, tray_.host);
  settings_->setInputs(std::move(in));

  split_->setInputs({held.splitModeProvider.value(), held.splitBypassRuProvider.value(),
                     held.splitUrlRulesProvider.value(), held.splitAppRulesProvider.value()});
}

// A warning is shown once: the holder goes back to none right after, so the same text
// arriving again later is shown again.
void SettingsFeed::onWarning() {
  const std::optional<QString> warning = core_.settingsWarning().value();
  if (!warning) return;
  if (shell_.clearSnacks) shell_.clearSnacks();
  if (shell_.showSnack) shell_.showSnack(*warning);
  // Clearing is queued to the next event-loop turn rather than done inside the holder's own watch
  // callback. The none value it sets makes the following `onWarning` return early.
  QTimer::singleShot(0, this, [this] { core_.settingsWarning().set(std::nullopt); });
}

void SettingsFeed::setLaunchAtLogin(bool on) {
  const std::filesystem::path executable = shell_.executable.toStdString();
  // The coroutine lambda captures nothing and takes its arguments by value, so `self`, the flag
  // and the path are copied into the coroutine frame and outlive this call.
  async::spawn(this, [](SettingsFeed* self, bool wanted, std::filesystem::path program) -> async::Task<void> {
    auto change = [wanted, program] {
      // Runs on the worker: installs or removes the entry, then re-reads whether it is actually
      // installed.
      Status status = wanted ? client::platform::installAutostart(program) : client::platform::removeAutostart();
      return std::make_pair(std::move(status), client::platform::autostartInstalled());
    };
    auto [status, installed] = co_await async::onWorker(std::move(change));
    auto& log = client::NetworkLog::instance();
    if (!status) {
      log.warn(kChannel, QStringLiteral("start at login %1 failed: %2")
                             .arg(wanted ? QStringLiteral("on") : QStringLiteral("off"),
                                  QString::fromStdString(status.error().to_string())));
      if (self->shell_.showSnack) self->shell_.showSnack(QStringLiteral("Не удалось изменить запуск при входе в систему."));
    } else {
      log.info(kChannel, QStringLiteral("start at login %1: %2")
                             .arg(wanted ? QStringLiteral("on") : QStringLiteral("off"),
                                  QString::fromStdString(client::platform::autostartLocation())));
    }
    // Uses the re-read state, not the wished one, so after a failure the toggle shows what the
    // system really has.
    self->launchAtLogin_ = installed;
    self->refresh();
  }(this, on, executable));
}

void SettingsFeed::setCloseToTray(bool on) {
  // A storing failure is only logged; `refresh` still re-reads the stored value.
  if (Status stored = core_.preferences().setBool(kCloseToTrayKey, on); !stored) {
    client::NetworkLog::instance().warn(
        kChannel, QStringLiteral("close-to-tray not stored: %1").arg(QString::fromStdString(stored.error().to_string())));
  }
  refresh();
  Q_EMIT closeToTrayChanged(on);
}

void SettingsFeed::openSupport() {
  const QString url = QStringLiteral("mailto:") + supportEmailAddress();
  // The opener is copied into the coroutine; with no opener the tap does nothing.
  std::function<bool(const QString&)> open = shell_.openLink;
  if (!open) return;
  async::spawn(this, [](SettingsFeed* self, QString link, std::function<bool(const QString&)> opener) -> async::Task<void> {
    auto attempt = [link, opener] { return opener(link); };
    // The opener is run on the worker, because the desktop's handler may block; a false result
    // logs and shows a snack.
    const bool opened = co_await async::onWorker(std::move(attempt));
    if (opened) co_return;
    client::NetworkLog::instance().warn(kChannel, QStringLiteral("could not open %1").arg(link));
    if (self->shell_.showSnack) self->shell_.showSnack(QStringLiteral("Не удалось открыть ссылку"));
  }(this, url, std::move(open)));
}

void SettingsFeed::loadInstalledApps(std::function<void(std::vector<vpn::InstalledApp>)> done) {
  // The completion callback is moved into the coroutine frame; no feed pointer is kept, and the
  // callback gets the list once the scan finishes.
  async::spawn(this, [](std::function<void(std::vector<vpn::InstalledApp>)> deliver) -> async::Task<void> {
    auto scan = [] {
      // The icon store is made inside the worker job, so both it and the scan stay off the event
      // loop.
      AppIconFiles icons;
      return vpn::loadInstalledApps(&icons);
    };
    std::vector<vpn::InstalledApp> apps = co_await async::onWorker(std::move(scan));
    deliver(std::move(apps));
  }(std::move(done)));
}

}  // namespace qor::app
