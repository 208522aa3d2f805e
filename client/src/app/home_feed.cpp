/*
 * Feeds the home screen model from the root's observables and controllers, and turns the model's
 * taps into calls on them. The constructor builds the model with the action callbacks and
 * subscribes every source so that any change re-runs refresh(). refresh() copies each source's
 * current value into the model's inputs. One fetch of the sign-in providers is started, and its
 * answer also goes through refresh(). Metrics models made for the cards follow the statistics
 * endpoint through endpointChanged rather than through the model.
 */
#include "app/home_feed.h"

#include "app/root/app_root.h"
#include "core/api/env.h"
#include "core/netlog/network_log.h"
#include "core/signin/auth_providers_api.h"
#include "core/signin/telegram_launcher.h"
#include "features/home/logic/connection_metrics.h"

namespace qor::app {

namespace {

// Telegram's public link address alone: no bot, no parameters.
const QString kTelegramPublicLink = QStringLiteral("https://t.me/");

}  // namespace

HomeFeed::HomeFeed(AppRoot& core, HomeShell shell, QObject* parent)
    : QObject(parent), core_(core), shell_(std::move(shell)) {
  // The model has to exist before any watch fires and before the first refresh below, since
  // refresh() reads and writes through model_.
  model_ = std::make_unique<home::HomeScreenModel>(actions());
  // Used for the Qt signal connections; the observables below take their own lambdas.
  const auto refreshNow = [this] { refresh(); };
  // Every watch ends with this feed.
  core_.accessBinding().watch(this, [this] { refresh(); });
  core_.sessionSnapshot().watch(this, [this] { refresh(); });
  core_.vpnController().state().watch(this, [this] { refresh(); });
  auto& settings = core_.vpnSettings();
  settings.transportPreferenceProvider.watch(this, [this] { refresh(); });
  settings.splitModeProvider.watch(this, [this] { refresh(); });
  // An endpoint change does not touch the model's inputs; only the metrics cards connected in
  // createMetrics react to it.
  core_.clashEndpoint().watch(this, [this] { Q_EMIT endpointChanged(); });
  connect(&core_.keyCatalog(), &account::KeyCatalogController::stateChanged, this, refreshNow);
  connect(&core_.keyActivationController(), &redeem::KeyActivationController::stateChanged, this,
          refreshNow);
  // The screen keeps the Telegram-only key watcher alive for as long as it exists.
  core_.tgOnlyKeyWatcher();
  // Puts the current values into the model at once, instead of waiting for the first change
  // notification.
  refresh();
  // Runs after the first refresh, so the screen shows the default providers until the fetch
  // answers.
  fetchLoginProviders();
}

HomeFeed::~HomeFeed() = default;

void HomeFeed::refresh() {
  // Starts from the model's current inputs, so any field not set here keeps its value. Every
  // watched field is overwritten with its value now, so the order in which notifications arrive
  // does not matter.
  home::HomeInputs inputs = model_->inputs();
  inputs.binding = core_.accessBinding().value();
  inputs.vpn = core_.vpnController().state().value();
  inputs.session = core_.sessionSnapshot().value();
  inputs.transport = core_.vpnSettings().transportPreferenceProvider.value();
  inputs.splitMode = core_.vpnSettings().splitModeProvider.value();
  inputs.catalog = core_.keyCatalog().state();
  inputs.activation = core_.keyActivationController().state();
  inputs.providers = providers_;
  model_->setInputs(std::move(inputs));
}

home::HomeActions HomeFeed::actions() {
  home::HomeActions a;
  a.connect = [this] {
    auto& vpn = core_.vpnController();
    async::spawn(&vpn, vpn.connect());
  };
  a.disconnect = [this] {
    auto& vpn = core_.vpnController();
    async::spawn(&vpn, vpn.disconnect());
  };
  a.activateAndConnect = [this](const access::KeyCatalogEntry& entry) {
    // The coroutine takes its collaborators and the entry as parameters, not as captures. This
    // keeps them in the coroutine frame after the temporary lambda is gone, and `entry` is copied
    // into `chosen`.
    async::spawn(this,
                 [](redeem::KeyActivationController& activation, vpn::VpnController& vpn,
                    access::KeyCatalogEntry chosen) -> async::Task<void> {
                   // The connect only runs when the activation reports success. A failed or
                   // refused activation leaves the VPN as it is.
                   if (co_await activation.activate(std::move(chosen))) co_await vpn.connect();
                 }(core_.keyActivationController(), core_.vpnController(), entry));
  };
  a.renewInBot = [] {
    signin::DesktopUrlOpener opener;
    // Opens the bot link built for "keys". Unlike openTelegram, a failed launch is not reported.
    signin::launchTelegram(opener, api::Env::telegramBotLink(QStringLiteral("keys")));
  };
  a.openTelegram = [this] {
    signin::DesktopUrlOpener opener;
    // The snack appears only when the launch fails and the shell supplied a snack handler.
    if (!signin::launchTelegram(opener, kTelegramPublicLink) && shell_.showSnack) {
      shell_.showSnack(QStringLiteral("Не удалось открыть Telegram"));
    }
  };
  a.openSheet = [this](const QString& sheet) {
    if (shell_.openSheet) {
      shell_.openSheet(sheet);
    } else {
      // With no sheet handler in the shell, the request is only logged and nothing opens.
      client::NetworkLog::instance().info(QStringLiteral("app"),
                                          QStringLiteral("sheet %1 is not built yet").arg(sheet));
    }
  };
  a.switchAccount = [this] {
    // Switching account is a plain sign-out. The controller is passed as a parameter so the
    // coroutine does not rely on a lambda capture.
    async::spawn(this, [](session::SessionController& controller) -> async::Task<void> {
      co_await controller.signOut();
    }(core_.sessionController()));
  };
  a.openProfile = [this] {
    if (shell_.openProfile) shell_.openProfile();
  };
  a.copyCode = [this](const QString& code) {
    if (shell_.copy) shell_.copy(code, QStringLiteral("Код скопирован"));
  };
  a.createMetrics = [this](QObject* owner) { return createMetrics(owner); };
  return a;
}

void HomeFeed::fetchLoginProviders() {
  // Asked once for the app's lifetime; the defaults (Telegram only) stand until it answers
  // and whenever it cannot be had.
  async::spawn(this, [](HomeFeed* self, QUrl baseUrl) -> async::Task<void> {
    signin::AuthProvidersApi api(std::move(baseUrl));
    // Whatever the fetch returns replaces providers_. The refresh then passes it on to the model.
    self->providers_ = co_await api.fetch();
    self->refresh();
  }(this, core_.apiBaseUrl()));
}

QObject* HomeFeed::createMetrics(QObject* owner) {
  home::MetricsSources sources;
  // Every metrics model polls through the one clash_ client held by the feed.
  sources.fetchTotals = [this](vpn::ClashApiEndpoint endpoint) {
    return clash_.fetchConnections(std::move(endpoint));
  };
  sources.ping = &core_.pingController();
  // The owner is the Qt parent, so the metrics model is deleted together with its card.
  auto* metrics = new home::ConnectionMetricsModel(std::move(sources), owner);
  // Seeds the current endpoint; later changes arrive through the connection below.
  metrics->setEndpoint(core_.clashEndpoint().value());
  // The connection's context is the metrics object, so Qt drops the connection when that object is
  // destroyed.
  connect(this, &HomeFeed::endpointChanged, metrics,
          [this, metrics] { metrics->setEndpoint(core_.clashEndpoint().value()); });
  return metrics;
}

}  // namespace qor::app
