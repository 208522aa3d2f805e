#include "app/home_feed.h"

#include <QtCore/QPointer>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

#include "core/api/env.h"
#include "core/diagnostics/network_log.h"
#include "core/providers/providers.h"
#include "core/signin/telegram_launcher.h"
#include "features/home/logic/connection_metrics.h"

namespace qor::app {

namespace {

// Telegram's public link address alone: no bot, no parameters.
const QString kTelegramPublicLink = QStringLiteral("https://t.me/");

}  // namespace

HomeFeed::HomeFeed(providers::Providers& core, HomeShell shell, QObject* parent)
    : QObject(parent), core_(core), shell_(std::move(shell)) {
  model_ = std::make_unique<home::HomeScreenModel>(actions());
  const auto refreshNow = [this] { refresh(); };
  connect(&core_.accessBindingProvider(), &access::AccessBindingNotifier::changed, this, refreshNow);
  connect(&core_.sessionSnapshotProvider(), &providers::SessionSnapshotNotifier::changed, this, refreshNow);
  connect(&core_.vpnControllerProvider()->state(), &vpn::VpnStateNotifier::changed, this, refreshNow);
  // The settings holders outlive this feed; their watchers cannot be removed, so each
  // one checks that the feed is still there.
  QPointer<HomeFeed> self(this);
  auto& settings = core_.vpnSettingsProvider();
  settings.transportPreferenceProvider.watch([self](const auto&) {
    if (self) self->refresh();
  });
  settings.splitModeProvider.watch([self](const auto&) {
    if (self) self->refresh();
  });
  core_.clashEndpointProvider().watch([self](const auto&) {
    if (self) Q_EMIT self->endpointChanged();
  });
  refresh();
}

HomeFeed::~HomeFeed() = default;

void HomeFeed::refresh() {
  home::HomeInputs inputs = model_->inputs();
  inputs.binding = core_.accessBindingProvider().value();
  inputs.vpn = core_.vpnControllerProvider()->state().value();
  inputs.session = core_.sessionSnapshotProvider().value();
  inputs.transport = core_.vpnSettingsProvider().transportPreferenceProvider.value();
  inputs.splitMode = core_.vpnSettingsProvider().splitModeProvider.value();
  model_->setInputs(std::move(inputs));
}

home::HomeActions HomeFeed::actions() {
  home::HomeActions a;
  a.connect = [this] {
    auto vpn = core_.vpnControllerProvider();
    async::spawn(vpn.get(), vpn->connect());
  };
  a.disconnect = [this] {
    auto vpn = core_.vpnControllerProvider();
    async::spawn(vpn.get(), vpn->disconnect());
  };
  a.renewInBot = [] {
    signin::DesktopUrlOpener opener;
    signin::launchTelegram(opener, api::Env::telegramBotLink(QStringLiteral("keys")));
  };
  a.openTelegram = [this] {
    signin::DesktopUrlOpener opener;
    if (!signin::launchTelegram(opener, kTelegramPublicLink) && shell_.showSnack) {
      shell_.showSnack(QStringLiteral("Не удалось открыть Telegram"));
    }
  };
  a.openSheet = [this](const QString& sheet) {
    if (shell_.openSheet) {
      shell_.openSheet(sheet);
    } else {
      client::NetworkLog::instance().info(QStringLiteral("app"), QStringLiteral("sheet %1 is not built yet").arg(sheet));
    }
  };
  a.switchAccount = [this] {
    auto session = core_.sessionControllerProvider();
    async::spawn(this, [](std::shared_ptr<session::SessionController> controller) -> async::Task<void> {
      co_await controller->signOut();
    }(session));
  };
  a.openProfile = [this] {
    if (shell_.openProfile) shell_.openProfile();
  };
  a.copyCode = [this](const QString& code) {
    if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(code);
    if (shell_.showSnack) shell_.showSnack(QStringLiteral("Код скопирован"));
  };
  a.createMetrics = [this](QObject* owner) { return createMetrics(owner); };
  return a;
}

QObject* HomeFeed::createMetrics(QObject* owner) {
  home::MetricsSources sources;
  sources.fetchTotals = [this](vpn::ClashApiEndpoint endpoint) { return clash_.fetchConnections(std::move(endpoint)); };
  sources.ping = core_.pingControllerProvider().get();
  auto* metrics = new home::ConnectionMetricsModel(std::move(sources), owner);
  metrics->setEndpoint(core_.clashEndpointProvider().value());
  connect(this, &HomeFeed::endpointChanged, metrics,
          [this, metrics] { metrics->setEndpoint(core_.clashEndpointProvider().value()); });
  return metrics;
}

}  // namespace qor::app
