/*
 * Connects the app root's access controllers (key redeem, key switching, key catalog, linked keys,
 * sessions, profile, Telegram and OAuth sign-in) to the sheet and profile screen models. The
 * constructor builds each model with action callbacks that call into the core and into the shell's
 * optional callbacks. Controller signals are watched lazily, only once a sheet is opened or the
 * profile is shown, and flags make each watch connect once. Every change rebuilds the whole input
 * set from current core state through feedSwitch or feedProfile, which stay silent until the
 * watches they read from are on.
 */
#include "app/access_feed.h"

#include "app/root/app_root.h"
#include "core/access/access_code.h"
#include "core/api/env.h"
#include "core/netlog/network_log.h"
#include "core/redeem/enter_key.h"
#include "core/signin/oauth_login.h"
#include "core/signin/telegram_launcher.h"

namespace qor::app {

namespace {

// Every failure this file logs goes under this one channel.
const QString kChannel = QStringLiteral("app");

// Successful statuses are dropped here, so callers can pass any status unchecked; only failures
// reach the log, with the error text after the description.
void logFailure(const QString& what, const Status& status) {
  if (status) return;
  client::NetworkLog::instance().warn(kChannel, what + QStringLiteral(": ") +
                                                    QString::fromStdString(status.error().to_string()));
}

// Links of the bot open in the Telegram app when the desktop has it, else in the browser.
void openTelegramLink(const QString& link) {
  // A failed launch is only logged; the user gets no notice.
  signin::DesktopUrlOpener opener;
  if (!signin::launchTelegram(opener, link)) {
    client::NetworkLog::instance().warn(kChannel, QStringLiteral("could not open the bot link"));
  }
}

// The OAuth start page goes to the app's external browser.
class ShellUrlOpener final : public signin::UrlOpener {
 public:
  explicit ShellUrlOpener(std::function<void(const QString&)> open) : open_(std::move(open)) {}
  // Any scheme beginning with "http" passes, so both http and https pages are accepted.
  bool canOpen(const QUrl& url) override { return url.scheme().startsWith(QLatin1String("http")); }
  // Returns false when the shell gave no open callback; otherwise reports success without learning
  // whether the shell actually opened the page.
  bool open(const QUrl& url) override {
    if (!open_) return false;
    open_(url.toString());
    return true;
  }

 private:
  std::function<void(const QString&)> open_;
};

}  // namespace

// AccessSheets receives raw pointers to the five sheet models, so they must all be created before
// it.
AccessFeed::AccessFeed(AppRoot& core, AccessShell shell, QObject* parent)
    : QObject(parent), core_(core), shell_(std::move(shell)) {
  enterKey_ = std::make_unique<sheets::EnterKeyModel>(enterKeyActions());
  sheets::TelegramLoginActions tg;
  // Start resets the controller first so each attempt begins from a clean phase, while restart
  // leaves that to the controller.
  tg.start = [this] {
    auto& login = core_.telegramLogin();
    login.reset();
    login.start();
  };
  tg.restart = [this] { core_.telegramLogin().restart(); };
  tg.cancel = [this] { core_.telegramLogin().cancel(); };
  tg.openTelegram = [this] {
    if (!core_.telegramLogin().openTelegram()) snack(QStringLiteral("Не удалось открыть Telegram"));
  };
  tg.copy = [this](const QString& text, const QString& notice) { copy(text, notice); };
  telegram_ = std::make_unique<sheets::TelegramLoginModel>(std::move(tg));
  accountLogin_ = std::make_unique<sheets::AccountLoginModel>();
  // Cancel only acts while an OAuth wait is alive.
  oauthWait_ = std::make_unique<sheets::OAuthWaitModel>(sheets::OAuthWaitActions{[this] {
    if (oauth_) oauth_->cancel();
  }});
  switchKey_ = std::make_unique<sheets::SwitchKeyModel>(switchKeyActions());
  sheets_ = std::make_unique<sheets::AccessSheets>(sheets::SheetModels{
      enterKey_.get(), telegram_.get(), accountLogin_.get(), oauthWait_.get(), switchKey_.get()});
  profile_ = std::make_unique<profile::ProfileScreenModel>(profileActions());
  // Only the account login sheet's result, a provider id string, is acted on here; other sheets
  // close without effect.
  connect(sheets_.get(), &sheets::AccessSheets::closed, this, [this](const QString& sheet, const QVariant& result) {
    if (sheet == QLatin1String("accountLogin")) onProviderChosen(result.toString());
  });
}

AccessFeed::~AccessFeed() = default;

// The watches a sheet depends on start before it opens, so its model already holds the current
// phase when shown. The account login sheet is not opened directly: providers are fetched first,
// and the sheet may be skipped.
void AccessFeed::openSheet(const QString& sheet) {
  if (sheet == QLatin1String("enterKey") || sheet == QLatin1String("switchKey")) watchRedeem();
  if (sheet == QLatin1String("switchKey")) watchCatalog();
  if (sheet == QLatin1String("telegram")) watchTelegram();
  if (sheet == QLatin1String("accountLogin")) return chooseAccountLogin();
  sheets_->open(sheet);
}

// follow also refreshes the switch-key sheet, and it runs once immediately so the enter-key model
// starts from the redeem controller's present phase.
void AccessFeed::watchRedeem() {
  if (redeemWatched_) return;
  redeemWatched_ = true;
  auto& redeem = core_.accessRedeemController();
  const auto follow = [this, &redeem] {
    enterKey_->setPhase(redeem.phase());
    feedSwitch();
  };
  connect(&redeem, &redeem::AccessRedeemController::phaseChanged, this, follow);
  connect(&core_.keySwitcher(), &redeem::KeySwitcher::progress, this,
          [this](const QString& keyId, redeem::SwitchStage stage) { switchKey_->setProgress(keyId, stage); });
  follow();
}

void AccessFeed::watchTelegram() {
  if (telegramWatched_) return;
  telegramWatched_ = true;
  auto& login = core_.telegramLogin();
  connect(&login, &signin::TelegramLoginController::phaseChanged, this,
          [this, &login] { telegram_->setPhase(login.phase()); });
  telegram_->setPhase(login.phase());
}

// Catalog, linked-key and session changes feed both models, and binding changes feed only the
// profile; each feed is a no-op until its other watch is on.
void AccessFeed::watchCatalog() {
  if (catalogWatched_) return;
  catalogWatched_ = true;
  connect(&core_.keyCatalog(), &account::KeyCatalogController::stateChanged, this, [this] {
    feedSwitch();
    feedProfile();
  });
  connect(&core_.linkedKeysController(), &account::LinkedKeysController::stateChanged, this, [this] {
    feedSwitch();
    feedProfile();
  });
  core_.sessionSnapshot().watch(this, [this] {
    feedSwitch();
    feedProfile();
  });
  core_.accessBinding().watch(this, [this] { feedProfile(); });
  feedSwitch();
}

// watchCatalog comes first so that catalog, key and session changes also reach the profile.
void AccessFeed::watchProfile() {
  if (profileWatched_) return;
  profileWatched_ = true;
  watchCatalog();
  connect(&core_.profileController(), &account::ProfileController::stateChanged, this, [this] { feedProfile(); });
  connect(&core_.sessionsController(), &account::SessionsController::stateChanged, this, [this] { feedProfile(); });
  feedProfile();
}

void AccessFeed::feedSwitch() {
  // Switch-key inputs mix the redeem phase and the catalog, so nothing is fed until both are
  // watched; opening only the enter-key sheet therefore feeds nothing here.
  if (!redeemWatched_ || !catalogWatched_) return;
  sheets::SwitchKeyInputs inputs;
  inputs.redeemPhase = core_.accessRedeemController().phase();
  inputs.catalog = core_.keyCatalog().state();
  inputs.linkedKeysLoading = std::holds_alternative<account::LinkedKeysLoading>(core_.linkedKeysController().state());
  // With no stored session, sessionKeyId stays empty.
  if (const auto& session = core_.sessionSnapshot().value()) inputs.sessionKeyId = session->accessKeyId;
  switchKey_->setInputs(std::move(inputs));
}

void AccessFeed::feedProfile() {
  if (!profileWatched_) return;
  profile::ProfileInputs inputs;
  inputs.profile = core_.profileController().state();
  inputs.session = core_.sessionSnapshot().value();
  inputs.binding = core_.accessBinding().value();
  inputs.catalog = core_.keyCatalog().state();
  inputs.linkedKeys = core_.linkedKeysController().state();
  inputs.sessions = core_.sessionsController().state();
  profile_->setInputs(std::move(inputs));
}

void AccessFeed::chooseAccountLogin() {
  // The base URL is taken by value, so the coroutine frame keeps its own copy while the fetch
  // runs.
  auto fetch = [](QUrl base) -> async::Task<signin::AuthProviders> {
    signin::AuthProvidersApi api(std::move(base));
    co_return co_await api.fetch();
  };
  async::spawn(this, fetch(core_.apiBaseUrl()), [this](signin::AuthProviders providers) {
    // No offered provider means nothing happens. Exactly one skips the sheet: if only Telegram is
    // offered, the Telegram sheet opens at once.
    const auto offered = signin::availableProviders(providers);
    if (offered.isEmpty()) return;
    if (offered.size() == 1) return onProviderChosen(signin::loginProviderId(offered.front()));
    accountLogin_->setProviders(providers);
    sheets_->open(QStringLiteral("accountLogin"));
  });
}

// Provider ids other than these three are ignored.
void AccessFeed::onProviderChosen(const QString& provider) {
  if (provider == QLatin1String("telegram")) return openSheet(QStringLiteral("telegram"));
  if (provider == QLatin1String("google") || provider == QLatin1String("apple")) startOAuth(provider);
}

void AccessFeed::startOAuth(const QString& providerId) {
  // A running wait is cancelled before being replaced. The handler compares oauth_ with its
  // captured wait, so a replaced wait's late signal is ignored, as is a finish without a result.
  if (oauth_) oauth_->cancel();
  signin::OAuthWaitOptions options;
  options.opener = std::make_shared<ShellUrlOpener>(shell_.openUrl);
  oauth_ = core_.oauthLoginWait(providerId, std::move(options));
  signin::OAuthLoginWait* wait = oauth_.get();
  connect(wait, &signin::OAuthLoginWait::finished, this, [this, wait] {
    if (oauth_.get() != wait || !wait->result()) return;
    const signin::OAuthLoginResult result = *wait->result();
    oauthWait_->end(result);
    if (result.kind == signin::OAuthLoginResult::Kind::failed && !result.message.isEmpty()) snack(result.message);
    // The wait goes once its own signal has returned.
    oauth_.release()->deleteLater();
  });
  // Any provider other than apple is shown as Google.
  oauthWait_->begin(providerId == QLatin1String("apple") ? QStringLiteral("Apple") : QStringLiteral("Google"));
  sheets_->open(QStringLiteral("oauthWait"));
  // The wait begins only after its signal is connected and its sheet is open, so even an immediate
  // finish ends a sheet that is already shown.
  wait->begin();
}

sheets::EnterKeyActions AccessFeed::enterKeyActions() {
  sheets::EnterKeyActions a;
  a.reset = [this] { core_.accessRedeemController().reset(); };
  // done runs after every attempt, success or not; a failure is only logged, and the outcome
  // reaches the sheet through the redeem controller's phase.
  a.submit = [this](const QString& entered, std::function<void()> done) {
    auto& redeem = core_.accessRedeemController();
    async::spawn(this, redeem::redeemEnteredCode(redeem, *core_.deviceFingerprint(), entered),
                 [done = std::move(done)](Status status) {
                   logFailure(QStringLiteral("the key could not be redeemed"), status);
                   if (done) done();
                 });
  };
  a.retryEnroll = [this](std::function<void()> done) {
    async::spawn(this, core_.accessRedeemController().retryEnroll(), [done = std::move(done)](Status status) {
      logFailure(QStringLiteral("the device could not be enrolled"), status);
      if (done) done();
    });
  };
  a.buy = [] { openTelegramLink(api::Env::telegramBotBuyUrl()); };
  return a;
}

sheets::SwitchKeyActions AccessFeed::switchKeyActions() {
  sheets::SwitchKeyActions a;
  a.resetRedeem = [this] { core_.accessRedeemController().reset(); };
  a.refreshCatalog = [this] { async::spawn(this, core_.keyCatalog().refresh()); };
  a.switchTo = [this](const access::KeyCatalogEntry& entry, sheets::SwitchKeyActions::Done done) {
    async::spawn(this, core_.keySwitcher().switchToKey(entry), std::move(done));
  };
  a.switchById = [this](const QString& keyId, sheets::SwitchKeyActions::Done done) {
    async::spawn(this, core_.keySwitcher().switchToKeyById(keyId), std::move(done));
  };
  // A code that fails the local format check surfaces a format error without any request; a valid
  // code is trimmed first, then converted for submission.
  a.redeem = [this](const QString& entered) {
    auto& redeem = core_.accessRedeemController();
    const QString code = entered.trimmed();
    if (!access::isValidAccessCode(code)) return redeem.surfaceFormatError();
    // The fingerprint the session was stored with; computed when none was stored.
    QString fingerprint;
    // The stored session's fingerprint wins; if it is missing or empty, a freshly computed one is
    // used, and a failed computation surfaces a fingerprint error.
    if (const auto& session = core_.sessionSnapshot().value(); session && session->deviceFingerprint) {
      fingerprint = *session->deviceFingerprint;
    }
    if (fingerprint.isEmpty()) {
      Result<QString> computed = core_.deviceFingerprint()->computeForAuth();
      if (!computed) return redeem.surfaceFingerprintError();
      fingerprint = *computed;
    }
    async::spawn(this, redeem.redeem(access::accessCodeForSubmit(code), fingerprint), [](Status status) {
      logFailure(QStringLiteral("the added key could not be redeemed"), status);
    });
  };
  a.buy = [] { openTelegramLink(api::Env::telegramBotBuyUrl()); };
  return a;
}

profile::ProfileActions AccessFeed::profileActions() {
  profile::ProfileActions a;
  a.shown = [this] { watchProfile(); };
  // Only the account sign-in is dropped (authOnly), and the app goes home even when signing out
  // failed.
  a.signOutAccount = [this] {
    async::spawn(this, core_.sessionController().signOut({.authOnly = true}), [this](Status status) {
      logFailure(QStringLiteral("the account could not be signed out"), status);
      if (shell_.goHome) shell_.goHome();
    });
  };
  a.quitApp = [this] {
    if (shell_.quitApp) shell_.quitApp();
  };
  a.refreshProfile = [this] { async::spawn(this, core_.profileController().refresh()); };
  a.refreshSessions = [this] { async::spawn(this, core_.sessionsController().refresh()); };
  a.refreshCatalog = [this] { async::spawn(this, core_.keyCatalog().refresh()); };
  a.refreshLinkedKeys = [this] { async::spawn(this, core_.linkedKeysController().refresh()); };
  a.copy = [this](const QString& text, const QString& notice) { copy(text, notice); };
  a.openSheet = [this](const QString& sheet) { openSheet(sheet); };
  a.buy = [] { openTelegramLink(api::Env::telegramBotBuyUrl()); };
  a.openBotKeys = [] { openTelegramLink(api::Env::telegramBotLink(QStringLiteral("keys"))); };
  a.deleteAccount = [this] {
    // The coroutine holds the core by reference and its own copy of goHome, and yields the
    // deletion's error message, or nothing on success.
    auto run = [](AppRoot& core, std::function<void()> goHome) -> async::Task<std::optional<QString>> {
      std::optional<QString> failed = co_await core.accountDeletion().run();
      if (failed) co_return failed;
      // The deletion's own steps are empty in the root's container: the VPN goes down,
      // the full sign-out runs (unless something signed out already) and the app goes home.
      co_await core.vpnController().disconnect();
      // Runs only when a session is still stored, so nothing is signed out twice.
      if (core.sessionSnapshot().value()) {
        Status out = co_await core.sessionController().signOut();
        logFailure(QStringLiteral("the deleted account could not be signed out"), out);
      }
      if (goHome) goHome();
      co_return std::nullopt;
    };
    // Only a failure produces a snack; a successful deletion ends silently, at home.
    async::spawn(this, run(core_, shell_.goHome), [this](std::optional<QString> failed) {
      if (failed) snack(*failed);
    });
  };
  return a;
}

// A no-op when the shell gave no clipboard; snack likewise does nothing without showSnack.
void AccessFeed::copy(const QString& text, const QString& notice) {
  if (shell_.clipboard) shell_.clipboard->copy(text, notice);
}

void AccessFeed::snack(const QString& text) {
  if (shell_.showSnack) shell_.showSnack(text);
}

}  // namespace qor::app
