// Key switching, the post-switch activator, stored-key activation and the Telegram-only
// key watcher against the stand-in service.
#include "redeem_fixture.h"

#include "core/redeem/key_activation_controller.h"
#include "core/redeem/key_switch.h"
#include "core/redeem/post_switch_activator.h"
#include "core/redeem/tg_only_key_watcher.h"

namespace qor::redeem::test {
namespace {

using std::chrono::milliseconds;

// The tunnel as the switch sees it; says what was asked of it in the shared event list.
class FakeVpn final : public vpn::VpnControl {
 public:
  explicit FakeVpn(std::vector<QString>& events) : events_(events) {}
  vpn::VpnStateNotifier& state() override { return state_; }
  // Records the request, then moves the notifier to connected, so a caller that reads `state()`
  // after awaiting sees the tunnel up. It completes without suspending.
  async::Task<void> connect() override {
    events_.push_back("connect");
    state_.set(vpn::VpnConnected{});
    co_return;
  }
  // Mirrors `connect()`: the event goes into the shared list before the state drops to idle, so
  // the recorded order matches the order of calls.
  async::Task<void> disconnect() override {
    events_.push_back("disconnect");
    state_.set(vpn::VpnIdle{});
    co_return;
  }

 private:
  // Refers to a vector owned by the test. In KeySwitchTest `events_` is declared before `vpn_`, so
  // the vector exists when this reference is bound and lives as long as the fake does.
  std::vector<QString>& events_;
  vpn::VpnStateNotifier state_;
};

// Builds a KeySwitcher over the app root's own stores and APIs. Only the tunnel, the sleeper and
// the catalog and profile callbacks are replaced, so each of these leaves a trace in `events_`.
class KeySwitchTest : public RedeemFixture {
 protected:
  void SetUp() override {
    RedeemFixture::SetUp();
    // The base setup may have stopped on a fatal failure. Building the switcher then would use an
    // incomplete root, so setup ends here.
    if (HasFatalFailure()) return;
    KeySwitchDeps deps;
    deps.me = root_->meApi();
    deps.store = root_->sharedSessionStore();
    deps.snapshot = &root_->sessionSnapshot();
    deps.binding = &binding();
    deps.activatedKeys = root_->activatedKeys();
    deps.vpn = &vpn_;
    // Activation runs on the fixture's clock sleeper, so its back-off pauses are recorded rather
    // than waited out.
    deps.activate = [this] { return activateForCurrentKey(me(), *sleeper_); };
    deps.refreshCatalog = [this] { events_.push_back("refresh-catalog"); };
    deps.invalidateProfile = [this] { events_.push_back("invalidate-profile"); };
    deps.sleeper = sleeper_;
    switcher_ = std::make_unique<KeySwitcher>(std::move(deps));
    // Each progress stage is appended by name to the same list the VPN and the callbacks write to,
    // so a test can check how stages, tunnel calls and callbacks interleave. The switcher is the
    // context object, so the connection ends with it.
    QObject::connect(switcher_.get(), &KeySwitcher::progress, switcher_.get(),
                     [this](const QString&, SwitchStage stage) { events_.push_back(switchStageName(stage)); });
  }

  // A Telegram account signed in with its first key, and a second key of the account.
  json signInWithSecondKey(const json& second = json::object()) {
    // Signs in with a Telegram user id. The returned session supplies the token under which the
    // control endpoint creates the extra key, with any fields from `second` applied to it.
    session_ = signInPublished({{"telegram_user_id", "900"}});
    json spec = second;
    spec["token"] = session_["session_token"];
    return control("/keys", spec);
  }
  // The catalog's entry for a key, as the server lists it.
  access::KeyCatalogEntry entryFor(const std::string& keyId) {
    // `std::get` throws if `getKeys` returned an error instead of a list. That fails the test
    // rather than falling through to the built entry below.
    auto keys = async::waitFor(me().getKeys());
    auto all = std::get<QList<api::MeKey>>(keys);
    for (const api::MeKey& k : all) {
      if (k.accessKeyId == QString::fromStdString(keyId)) return entryOf(k);
    }
    // Keys of the account that the device list leaves out.
    api::MeKey k;
    k.accessKeyId = QString::fromStdString(keyId);
    k.plan = "month";
    k.status = "active";
    // A month plan, active status and thirty days of validity make the built entry look like an
    // ordinary usable key.
    k.validUntil = QDateTime::currentDateTimeUtc().addDays(30);
    return entryOf(k);
  }
  // Copies the server fields into a remote-only entry and keeps the whole server record in
  // `serverKey`, which tests later edit to shape what the switcher sees.
  static access::KeyCatalogEntry entryOf(const api::MeKey& k) {
    access::KeyCatalogEntry e;
    e.accessKeyId = k.accessKeyId;
    e.origin = access::KeyOrigin::remoteOnly;
    e.plan = k.plan;
    e.status = k.status;
    e.isCurrent = k.isCurrent;
    e.code = k.code;
    e.serverKey = k;
    e.validUntil = k.validUntil;
    return e;
  }
  // Blocks until the switch coroutine finishes, so assertions run against its settled outcome.
  SwitchOutcome run(async::Task<SwitchOutcome> task) { return async::waitFor(std::move(task)); }

  std::vector<QString> events_;
  FakeVpn vpn_{events_};
  std::unique_ptr<KeySwitcher> switcher_;
  json session_;
};

TEST_F(KeySwitchTest, WhileConnectedTheTunnelGoesDownFirstAndComesBackAfter) {
  json second = signInWithSecondKey();
  // Sets the state directly rather than calling `connect()`, so no "connect" event comes first and
  // the expected list starts with the switcher's own stages.
  vpn_.state().set(vpn::VpnConnected{});
  // Kept to prove the switch issued a new session token rather than reusing the old one.
  const QString oldToken = saved_.sessionToken;

  SwitchOutcome out = run(switcher_->switchToKey(entryFor(second["access_key_id"])));
  ASSERT_TRUE(std::holds_alternative<SwitchClosed>(out)) << text(std::get<SwitchFailed>(out).message);
  EXPECT_TRUE(std::get<SwitchClosed>(out).switched);
  // Trace of the expected list: the switching stage; then, because the tunnel is up, disconnecting
  // and a disconnect call; switching again; a catalog refresh; preparing; profile invalidation;
  // and a reconnect because the tunnel had been connected.
  EXPECT_EQ(events_, (std::vector<QString>{"switching", "disconnecting", "disconnect", "switching", "refresh-catalog",
                                           "preparing", "invalidate-profile", "connect"}));
  auto session = stored();
  ASSERT_TRUE(session);
  EXPECT_EQ(session->accessKeyId, QString::fromStdString(second["access_key_id"]));
  EXPECT_NE(session->sessionToken, oldToken);
  EXPECT_EQ(statusWith(session->sessionToken), 200);
  EXPECT_EQ(snapshot()->accessKeyId, session->accessKeyId);
  EXPECT_EQ(binding().value().status, access::AccessBindingStatus::active);
  EXPECT_EQ(binding().value().code, QString::fromStdString(second["code"]));
  // Exactly one enrolment shows that activation for the new key ran once.
  EXPECT_EQ(calls("/me/devices/me/enroll"), 1);
  // The activated-keys record appears after the switch returns, so the test polls instead of
  // checking once.
  EXPECT_TRUE(waitUntil([&] { return root_->activatedKeys()->find(session->accessKeyId).has_value(); }));
}

TEST_F(KeySwitchTest, WhileDisconnectedNothingIsStartedOrStopped) {
  json second = signInWithSecondKey();
  SwitchOutcome out = run(switcher_->switchToKey(entryFor(second["access_key_id"])));
  ASSERT_TRUE(std::holds_alternative<SwitchClosed>(out));
  // The same sequence without disconnecting, disconnect or connect: a tunnel that was idle is left
  // idle.
  EXPECT_EQ(events_, (std::vector<QString>{"switching", "refresh-catalog", "preparing", "invalidate-profile"}));
}

TEST_F(KeySwitchTest, PickingTheCurrentKeyClosesWithoutARequest) {
  signInWithSecondKey();
  SwitchOutcome out = run(switcher_->switchToKey(entryFor(session_["access_key_id"])));
  ASSERT_TRUE(std::holds_alternative<SwitchClosed>(out));
  // `switched` is false and no switch-key request is counted when the chosen entry is the key
  // already in use.
  EXPECT_FALSE(std::get<SwitchClosed>(out).switched);
  EXPECT_EQ(calls("/me/session/switch-key"), 0);
}

TEST_F(KeySwitchTest, KeysThatCannotBeSwitchedToSaySoWithoutARequest) {
  signInWithSecondKey();
  struct Case {
    json spec;
    const char* message;
  };
  // Both refusals come from the entry itself: an expired status, and a bound device on another
  // platform. The expected texts are the switcher's local messages.
  const Case cases[] = {
      {{{"status", "expired"}}, "Ключ не активен"},
      {{{"bound_to", "other"}}, "Ключ привязан к другому устройству"},
  };
  for (const Case& c : cases) {
    json spec = c.spec;
    spec["token"] = session_["session_token"];
    json key = control("/keys", spec);
    access::KeyCatalogEntry entry = entryFor(key["access_key_id"]);
    // The catalog entry may carry no bound device even though the service created the key as bound
    // elsewhere. One is filled in so the local check has something to reject.
    if (!entry.serverKey->boundDevice && spec.value("bound_to", "") == "other") {
      entry.serverKey->boundDevice = api::MeKeyBoundDevice{"android", {}, {}, false};
    }
    SwitchOutcome out = run(switcher_->switchToKey(entry));
    ASSERT_TRUE(std::holds_alternative<SwitchFailed>(out));
    EXPECT_EQ(std::get<SwitchFailed>(out).message, QString::fromUtf8(c.message));
  }
  // Zero requests across both cases proves neither refusal reached the service.
  EXPECT_EQ(calls("/me/session/switch-key"), 0);
}

TEST_F(KeySwitchTest, UnreachableOrBusyServiceIsAskedThreeTimesWithGrowingPauses) {
  json second = signInWithSecondKey();
  // Two 503 answers, then the normal one: three attempts in all, with a pause before each retry.
  script("/me/session/switch-key", {{"status", 503}, {"times", 2}});
  SwitchOutcome out = run(switcher_->switchToKey(entryFor(second["access_key_id"])));
  ASSERT_TRUE(std::holds_alternative<SwitchClosed>(out)) << text(std::get<SwitchFailed>(out).message);
  ASSERT_GE(sleeper_->pauses.size(), 2u);
  // The pauses grow from 400 ms before the second attempt to 1200 ms before the third.
  EXPECT_EQ(sleeper_->pauses[0], milliseconds(400));
  EXPECT_EQ(sleeper_->pauses[1], milliseconds(1200));
  EXPECT_EQ(calls("/me/session/switch-key"), 3);

  // Dropped connections, more than three calls' worth (the HTTP stack may re-send once
  // on a kept-alive connection).
  sleeper_->pauses.clear();
  json third = control("/keys", {{"token", text(stored()->sessionToken)}});
  // Eight dropped connections outlast three attempts even if each attempt is re-sent once, so
  // every attempt fails.
  script("/me/session/switch-key", {{"drop_connection", true}, {"times", 8}});
  out = run(switcher_->switchToKey(entryFor(third["access_key_id"])));
  ASSERT_TRUE(std::holds_alternative<SwitchFailed>(out));
  EXPECT_EQ(std::get<SwitchFailed>(out).message, QStringLiteral("Нет связи. Проверь интернет."));
  // The failure carries the id of the key that was being switched to.
  EXPECT_EQ(std::get<SwitchFailed>(out).keyId, QString::fromStdString(third["access_key_id"]));
  // Still only two pauses: after the third failed attempt the switcher gives up instead of
  // sleeping again.
  EXPECT_EQ(sleeper_->pauses, (std::vector<milliseconds>{milliseconds(400), milliseconds(1200)}));
  httpCallDeleteScripts();
}

TEST_F(KeySwitchTest, EachRefusalOfTheServiceHasItsText) {
  signInWithSecondKey();
  struct Case {
    json spec;    // a key of the account, as the service makes it
    json script;  // or a scripted answer
    const char* message;
  };
  // The first three cases use keys the service refuses because of how it created them. The rest
  // use ordinary keys with a scripted switch-key answer; the last is a 200 whose body lacks the
  // fields the switcher expects.
  const Case cases[] = {
      {{{"bound_to", "other"}}, nullptr,
       "Этот ключ привязан к другому устройству. Войди под тем же TG на нужном устройстве."},
      {{{"status", "expired"}}, nullptr, "Ключ истёк"},
      {{{"status", "revoked"}}, nullptr, "Ключ отозван"},
      {json::object(), {{"status", 403}, {"body", {{"reason", "nope"}}}}, "Доступ запрещён"},
      {json::object(), {{"status", 400}}, "Некорректный запрос"},
      {json::object(), {{"status", 500}}, "Не удалось переключить ключ"},
      {json::object(), {{"status", 200}, {"body", {{"access_token", "x"}}}}, kSwitchUnexpectedText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    json spec = c.spec;
    // Each case creates its key under whatever session token is currently stored.
    spec["token"] = text(stored()->sessionToken);
    json key = control("/keys", spec);
    if (!c.script.is_null()) script("/me/session/switch-key", c.script);
    // By id, the switcher looks the key up itself instead of being handed a catalog entry.
    SwitchOutcome out = run(switcher_->switchToKeyById(QString::fromStdString(key["access_key_id"])));
    ASSERT_TRUE(std::holds_alternative<SwitchFailed>(out));
    EXPECT_EQ(std::get<SwitchFailed>(out).message, QString::fromUtf8(c.message));
  }
}

TEST_F(KeySwitchTest, AfterARedeemInTheSheetTheSwitchByIdDisconnectsFirstAndDoesNotReconnect) {
  json second = signInWithSecondKey();
  vpn_.state().set(vpn::VpnConnected{});
  SwitchOutcome out = run(switcher_->switchToKeyById(QString::fromStdString(second["access_key_id"])));
  ASSERT_TRUE(std::holds_alternative<SwitchClosed>(out));
  // Compared with `switchToKey`: disconnecting comes before any switching stage, and no connect
  // follows, so the tunnel stays down after the switch.
  EXPECT_EQ(events_, (std::vector<QString>{"disconnecting", "disconnect", "switching", "refresh-catalog", "preparing",
                                           "invalidate-profile"}));
  EXPECT_EQ(stored()->accessKeyId, QString::fromStdString(second["access_key_id"]));
  EXPECT_EQ(binding().value().code, QString::fromStdString(second["code"]));
  // The record must carry the new key's code, not merely exist.
  EXPECT_TRUE(waitUntil([&] {
    auto rec = root_->activatedKeys()->find(QString::fromStdString(second["access_key_id"]));
    return rec && rec->code == QString::fromStdString(second["code"]);
  }));
}

// Pauses are held in microseconds and compared in milliseconds. From 250, multiplying by 1.6 gives
// 400, 640 and 1024; 1024×1.6 = 1638.4 is above the cap, so every later pause is 1500.
TEST(PostSwitchActivatorPauses, GrowByOnePointSixUpToOneAndAHalfSeconds) {
  std::vector<long long> seen;
  std::chrono::microseconds p = kActivatorFirstPause;
  for (int i = 0; i < 7; ++i, p = nextActivatorPause(p)) seen.push_back(p.count() / 1000);
  EXPECT_EQ(seen, (std::vector<long long>{250, 400, 640, 1024, 1500, 1500, 1500}));
}

TEST_F(KeySwitchTest, TheActivatorBacksOffUntilTheProfileIsReady) {
  signInPublished();
  // Four not-ready answers, then a ready one: five readiness calls separated by the first four
  // pauses of the series.
  script("/me/profile/ready", {{"status", 200}, {"body", {{"ready", false}}}, {"times", 4}});
  EXPECT_TRUE(async::waitFor(activateForCurrentKey(me(), *sleeper_)));
  EXPECT_EQ(sleeper_->pauses, (std::vector<milliseconds>{milliseconds(250), milliseconds(400), milliseconds(640),
                                                         milliseconds(1024)}));
  EXPECT_EQ(calls("/me/profile/ready"), 5);
}

TEST_F(KeySwitchTest, TheActivatorGivesUpOnceAMinuteOfPausesIsSpent) {
  signInPublished();
  // An hour-long readiness delay means the profile never becomes ready within the activator's
  // budget.
  control("/redeem/ready-delay", {{"ms", 3600000}});
  EXPECT_FALSE(async::waitFor(activateForCurrentKey(me(), *sleeper_)));
  milliseconds total{0};
  for (auto p : sleeper_->pauses) total += p;
  EXPECT_GE(total, milliseconds(60000));
  EXPECT_LT(total - sleeper_->pauses.back(), milliseconds(60000));
  // Worked count: 250+400+640+1024 = 2314 ms, then 1500 ms pauses. 2314 + 39×1500 = 60814 is the
  // first total at or above a minute, giving 4+39 = 43 pauses, one after each of 43 readiness
  // calls, with 59314 ms spent before the last.
  EXPECT_EQ(sleeper_->pauses.size(), 43u);
  EXPECT_EQ(calls("/me/profile/ready"), 43);

  // A refused enrolment ends it at once.
  script("/me/devices/me/enroll", {{"status", 403}, {"body", {{"reason", "no_current_access_key"}}}});
  // With enrolment refused, activation returns false before any readiness polling, so no pause is
  // recorded.
  sleeper_->pauses.clear();
  EXPECT_FALSE(async::waitFor(activateForCurrentKey(me(), *sleeper_)));
  EXPECT_TRUE(sleeper_->pauses.empty());
}

class KeyActivationTest : public RedeemFixture {
 protected:
  KeyActivationController& activation() {
    // Built lazily because `controller_` exists only after SetUp. The fingerprint comes from the
    // app root.
    if (!activation_) {
      activation_ = std::make_unique<KeyActivationController>(*controller_, *root_->deviceFingerprint());
    }
    return *activation_;
  }
  // A key known only on this device, whose stored code may be absent or empty.
  static access::KeyCatalogEntry localEntry(std::optional<QString> code) {
    access::KeyCatalogEntry e;
    e.accessKeyId = "key-local";
    e.origin = access::KeyOrigin::localOnly;
    e.plan = "month";
    e.status = "active";
    e.code = std::move(code);
    return e;
  }
  QString failureText() {
    // Returns empty text whenever the controller is not in the failure state.
    const auto* f = std::get_if<KeyActivationFailure>(&activation().state());
    return f ? f->message : QString();
  }
  std::unique_ptr<KeyActivationController> activation_;
};

TEST_F(KeyActivationTest, AStoredCodeIsRedeemedAgainAndEachEndingHasItsText) {
  // An absent code and an empty code both fail with the same message.
  for (std::optional<QString> none : {std::optional<QString>(), std::optional<QString>(QString())}) {
    EXPECT_FALSE(async::waitFor(activation().activate(localEntry(none))));
    EXPECT_EQ(failureText(), QStringLiteral("Для этого ключа на устройстве нет сохранённого кода. Добавьте его заново через «Ввести ключ»."));
  }
  // The request log stays empty: neither missing-code case contacted the service.
  EXPECT_TRUE(requestLog()["requests"].empty());

  json revoked = sellKey({{"status", "revoked"}});
  EXPECT_FALSE(async::waitFor(activation().activate(localEntry(QString::fromStdString(revoked["code"])))));
  EXPECT_EQ(failureText(), QStringLiteral("Ключ отозван."));

  json key = sellKey();
  // A 503 on enrolment after the redeem yields the message that access is restored but the gateway
  // is still preparing.
  script("/me/devices/me/enroll", {{"status", 503}});
  EXPECT_FALSE(async::waitFor(activation().activate(localEntry(QString::fromStdString(key["code"])))));
  EXPECT_EQ(failureText(),
            QStringLiteral("Доступ восстановлен, но шлюз ещё готовится. Подождите 5–10 секунд и попробуйте снова."));

  // Retrying with the same code succeeds and returns the controller to idle, with the stored
  // session now on that key.
  EXPECT_TRUE(async::waitFor(activation().activate(localEntry(QString::fromStdString(key["code"])))));
  EXPECT_TRUE(std::holds_alternative<KeyActivationIdle>(activation().state()));
  EXPECT_EQ(stored()->accessKeyId, QString::fromStdString(key["access_key_id"]));
}

class TgOnlyKeyWatcherTest : public RedeemFixture {
 protected:
  // Deps come from the app root. Activation runs on the clock sleeper, both invalidation callbacks
  // share one counter, and the polling period is 50 ms.
  std::unique_ptr<TgOnlyKeyWatcher> makeWatcher() {
    TgOnlyKeyWatcherDeps deps;
    deps.me = root_->meApi();
    deps.v2 = root_->authV2Api();
    deps.store = root_->sharedSessionStore();
    deps.snapshot = &root_->sessionSnapshot();
    deps.binding = &binding();
    deps.activatedKeys = root_->activatedKeys();
    deps.activate = [this] { return activateForCurrentKey(me(), *sleeper_); };
    deps.invalidateProfile = [this] { ++invalidated_; };
    deps.invalidateLinkedKeys = [this] { ++invalidated_; };
    deps.period = milliseconds(50);
    return std::make_unique<TgOnlyKeyWatcher>(std::move(deps));
  }
  // Counts calls from `invalidateProfile` and `invalidateLinkedKeys` together.
  int invalidated_ = 0;
};

TEST_F(TgOnlyKeyWatcherTest, BindsTheFirstUsableKeyTheAccountGains) {
  json s = signIn({{"telegram_user_id", "700"}, {"with_key", false}});
  // The snapshot is set by hand so the watcher, created next, sees a Telegram session with no key.
  root_->sessionSnapshot().set(saved_);
  auto watcher = makeWatcher();
  std::vector<QString> bound;
  QObject::connect(watcher.get(), &TgOnlyKeyWatcher::bound, watcher.get(), [&](const QString& id) { bound.push_back(id); });
  ASSERT_TRUE(watcher->isRunning());

  // Two or more key listings before any key exists show that the watcher polls repeatedly.
  EXPECT_TRUE(waitUntil([&] { return calls("/me/keys") >= 2; }));  // nothing yet: it keeps looking
  control("/keys", {{"token", s["session_token"]}, {"bound_to", "other"}});
  control("/keys", {{"token", s["session_token"]}, {"status", "expired"}});
  // The key bound elsewhere and the expired key come first; only this one is usable.
  json usable = control("/keys", {{"token", s["session_token"]}});

  ASSERT_TRUE(waitUntil([&] { return !bound.empty(); }));
  EXPECT_EQ(bound, std::vector<QString>{QString::fromStdString(usable["access_key_id"])});
  // The watcher stops once it has bound a key, and the store, snapshot and binding all carry the
  // new key and its code.
  EXPECT_FALSE(watcher->isRunning());
  EXPECT_EQ(stored()->accessKeyId, QString::fromStdString(usable["access_key_id"]));
  EXPECT_EQ(snapshot()->accessKeyId, QString::fromStdString(usable["access_key_id"]));
  EXPECT_EQ(binding().value().status, access::AccessBindingStatus::active);
  EXPECT_EQ(binding().value().code, QString::fromStdString(usable["code"]));
  EXPECT_EQ(invalidated_, 2);
  // A single switch-key call: the unusable keys were passed over without a request.
  EXPECT_EQ(calls("/me/session/switch-key"), 1);
}

TEST_F(TgOnlyKeyWatcherTest, DoesNothingForASessionWithoutTelegramOrWithAKey) {
  signIn({{"email", "someone@example.com"}, {"with_key", false}});
  root_->sessionSnapshot().set(saved_);
  auto watcher = makeWatcher();
  // An e-mail session has no Telegram user, so the watcher does not start.
  EXPECT_FALSE(watcher->isRunning());

  signInPublished({{"telegram_user_id", "701"}});  // bound: a key is active
  EXPECT_FALSE(watcher->isRunning());
  // Clearing the binding while the Telegram session remains starts the watcher, so it follows
  // binding changes after construction.
  binding().set(access::AccessBinding::unbound());
  EXPECT_TRUE(watcher->isRunning());
}

}  // namespace
}  // namespace qor::redeem::test

namespace qor::redeem::test {
namespace {

// No setup of its own: these tests use the switcher the app root builds, not one assembled here.
class AppRootRedeemTest : public RedeemFixture {};

TEST_F(AppRootRedeemTest, TheAppsSwitchRefreshesTheCatalogAndReloadsTheProfile) {
  json s = signInPublished({{"telegram_user_id", "880"}});
  json second = control("/keys", {{"token", s["session_token"]}});
  // Creating the catalog starts its first key fetch. The count after it is the baseline for the
  // refresh the switch must cause.
  root_->keyCatalog();
  ASSERT_TRUE(waitUntil([&] { return calls("/me/keys") >= 1; }));
  const int before = calls("/me/keys");

  SwitchOutcome out = async::waitFor(root_->keySwitcher().switchToKeyById(
      QString::fromStdString(second["access_key_id"])));
  ASSERT_TRUE(std::holds_alternative<SwitchClosed>(out));
  // A later `/me/keys` call shows the switch refreshed the catalog, and the profile reaching
  // loaded shows it was reloaded.
  EXPECT_TRUE(waitUntil([&] { return calls("/me/keys") > before; }));
  EXPECT_TRUE(waitUntil([&] { return std::holds_alternative<account::ProfileLoaded>(root_->profileController().state()); }));
  // The root hands out the same redeem controller on each call.
  EXPECT_EQ(&root_->accessRedeemController(), &root_->accessRedeemController());
}

}  // namespace
}  // namespace qor::redeem::test
