// The profile check, the linked keys, the sessions list and account deletion against the
// stand-in service: what each shows, when each reloads, and that a late or failed
// answer never overwrites a newer one.
#include "account_fixture.h"

namespace qor::account::test {
namespace {

// True while a profile fetch is in flight; the wait helpers treat any other state as settled.
bool loading(const ProfileFetchState& s) { return std::holds_alternative<ProfileLoading>(s); }

class AccountControllersTest : public AccountFixture {
 protected:
  // The accessors look up the controller on every call instead of caching it.
  ProfileController& profile() { return accounts().profileController(); }
  LinkedKeysController& linked() { return accounts().linkedKeysController(); }
  SessionsController& sessions() { return accounts().sessionsController(); }

  // ASSERT inside a void helper returns only from the helper, so a timed-out wait records a
  // failure while the calling test carries on.
  void waitProfile() {
    ASSERT_TRUE(waitUntil(&profile(), &ProfileController::stateChanged, [&] { return !loading(profile().state()); }));
  }
  void waitLinked() {
    ASSERT_TRUE(waitUntil(&linked(), &LinkedKeysController::stateChanged,
                          [&] { return !std::holds_alternative<LinkedKeysLoading>(linked().state()); }));
  }
  // Returns the loaded keys' ids in order, or an empty list in any other state, so order checks
  // also cover the sort.
  QStringList linkedIds() {
    QStringList ids;
    if (const auto* loaded = std::get_if<LinkedKeysLoaded>(&linked().state())) {
      for (const auto& k : loaded->keys) ids << k.accessKeyId;
    }
    return ids;
  }
  // Returns the alternative E held by the error variant, or null when it holds another kind, so
  // tests can assert the kind and then read its fields.
  template <class E>
  static const E* errorOf(const api::MeApiError& error) {
    return std::get_if<E>(&error);
  }
};

TEST_F(AccountControllersTest, ProfileStatesFollowTheServersAnswers) {
  struct Case {
    const char* name;
    // A null script leaves the service's normal answer in place; otherwise the path is added
    // before the script is posted.
    json script;  // nothing: the service's own answer
    json seed;
    const char* state;
  };
  // The only outbound here is direct, with no vless outbound, and the test expects that to fail
  // the profile.
  const json noVless = {{"outbounds", json::array({{{"type", "direct"}, {"tag", "direct"}}})}};
  const std::vector<Case> cases = {
      {"a complete profile", nullptr, json::object(), "loaded"},
      {"a Telegram account without a key here", nullptr, {{"telegram_user_id", "5"}, {"with_key", false}}, "tgOnly"},
      {"no vless outbound", {{"body", noVless}}, json::object(), "error"},
      {"not a JSON object", {{"body_text", "[]"}}, json::object(), "error"},
      {"service unavailable", {{"status", 503}, {"body", {{"reason", "maintenance"}}}}, json::object(), "error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case restarts the root before signing in, so it starts with fresh controllers.
    restartRoot();
    signInAndRestore(c.seed);
    if (!c.script.is_null()) {
      // The script is copied because the case is const and the path still has to be added.
      json script = c.script;
      script["path"] = "/me/profile";
      control("/script", script);
    }
    waitProfile();
    EXPECT_EQ(profileFetchStateName(profile().state()), QString::fromUtf8(c.state));
  }
  // The failures carry what the profile screen words.
  const auto& last = std::get<ProfileError>(profile().state()).error;
  ASSERT_NE(errorOf<api::MeServiceUnavailableError>(last), nullptr);
  EXPECT_EQ(errorOf<api::MeServiceUnavailableError>(last)->reason, QStringLiteral("maintenance"));
}

TEST_F(AccountControllersTest, NoActiveCredentialRunsTheActivatorBeforeTryingAgain) {
  signInAndRestore();
  // A 403 with no_active_credential runs the activator once. If it reports ready, the profile is
  // fetched again and loads after two calls; otherwise the forbidden error stays after one call.
  for (bool ready : {true, false}) {
    SCOPED_TRACE(ready ? "ready" : "not ready");
    const int before = calls("/me/profile");
    int activations = 0;
    control("/script", {{"path", "/me/profile"}, {"status", 403}, {"body", {{"reason", "no_active_credential"}}}});
    app::AppRootOptions options = rootOptions();
    // ready is captured by value because the coroutine may run after the loop has moved on;
    // activations is captured by reference so the runs are counted.
    options.postSwitchActivator = [&, ready]() -> async::Task<bool> {
      ++activations;
      co_return ready;
    };
    restartRoot(std::move(options));
    waitProfile();
    EXPECT_EQ(activations, 1);
    if (ready) {
      EXPECT_TRUE(std::holds_alternative<ProfileLoaded>(profile().state()));
      EXPECT_EQ(calls("/me/profile") - before, 2);
    } else {
      const auto* e = errorOf<api::MeForbiddenError>(std::get<ProfileError>(profile().state()).error);
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->reason, QStringLiteral("no_active_credential"));
      EXPECT_EQ(calls("/me/profile") - before, 1);
    }
  }
}

TEST_F(AccountControllersTest, RefreshesDuringARunAddAtMostOneMoreRun) {
  signInAndRestore();
  // Each profile call passes through after 300 ms, up to five times, so the refreshes below
  // overlap a running fetch.
  control("/script", {{"path", "/me/profile"}, {"passthrough", true}, {"delay_ms", 300}, {"times", 5}});
  ProfileController& p = profile();  // the first run starts now
  settle(50);
  // Refreshes during a run return at once, and two of them queue only a single follow-up run.
  async::waitFor(p.refresh());  // both return at once: a run is going
  async::waitFor(p.refresh());
  // Wait for the second run to start, then ask once more during it.
  ASSERT_TRUE(waitUntil(&p, &ProfileController::stateChanged, [&] { return calls("/me/profile") == 2; }));
  async::waitFor(p.refresh());
  waitProfile();
  // 700 ms outlasts another 300 ms run, so a queued fourth call would show up in the count.
  settle(700);
  EXPECT_EQ(calls("/me/profile"), 3);
  EXPECT_TRUE(std::holds_alternative<ProfileLoaded>(p.state()));
}

TEST_F(AccountControllersTest, ProfileReloadsOnBindingChangesAndOnNewSessionTokensOnly) {
  signInAndRestore({{"telegram_user_id", "5"}});
  waitProfile();
  const int first = calls("/me/profile");

  // The same session with another user name: nothing the profile depends on.
  storage::PersistedSession renamed = saved_;
  renamed.telegramUsername = QStringLiteral("someone");
  root_->sessionSnapshot().set(renamed);
  settle(200);
  EXPECT_EQ(calls("/me/profile"), first);

  // An active binding triggers exactly one reload.
  root_->accessBinding().set({access::AccessBindingStatus::active, {}, {}, {}, {}});
  waitProfile();
  settle(200);
  EXPECT_EQ(calls("/me/profile"), first + 1);

  // A new session (another sign-in) brings a new token.
  json next = control("/sessions", json::object());
  storage::PersistedSession other = saved_;
  other.sessionToken = QString::fromStdString(next["session_token"]);
  root_->sessionSnapshot().set(other);
  // The settle gives the snapshot change time to start a fetch, because waitProfile returns at
  // once if the state is not loading yet.
  settle(200);
  waitProfile();
  EXPECT_EQ(calls("/me/profile"), first + 2);
}

TEST_F(AccountControllersTest, InvalidatingReloadsTheSameControllers) {
  signInAndRestore();
  ProfileController* profileBefore = &profile();
  LinkedKeysController* linkedBefore = &linked();
  waitProfile();
  waitLinked();
  const int profiles = calls("/me/profile"), keys = calls("/me/keys");
  int linkedChanges = 0;
  // The watcher is connected to the object from before invalidation, so its two changes show the
  // same controller reloaded instead of being replaced.
  QObject::connect(linkedBefore, &LinkedKeysController::stateChanged, [&] { ++linkedChanges; });
  // Both invalidations put their controllers into loading synchronously, as the next two checks
  // require.
  accounts().invalidateProfile();
  accounts().invalidateLinkedKeys();
  EXPECT_TRUE(loading(profile().state()));
  EXPECT_TRUE(std::holds_alternative<LinkedKeysLoading>(linked().state()));
  waitProfile();
  waitLinked();
  EXPECT_EQ(&profile(), profileBefore);
  EXPECT_EQ(&linked(), linkedBefore);
  EXPECT_EQ(calls("/me/profile"), profiles + 1);
  EXPECT_EQ(calls("/me/keys"), keys + 1);
  EXPECT_EQ(linkedChanges, 2);  // loading, then loaded: a watcher saw the reload
}

TEST_F(AccountControllersTest, LinkedKeysMergeTheAccountsKeysOnceEach) {
  json s = signInAndRestore({{"telegram_user_id", "5"}, {"with_account_token", true}});
  // Three extra keys: one bound here and expired, one bound elsewhere valid the longest, and one
  // unbound valid for less time.
  json here = addKey({{"bound_to", "this"}, {"status", "expired"}, {"valid_until", "2026-01-01T00:00:00Z"}});
  json later = addKey({{"bound_to", "other"}, {"valid_until", "2028-01-01T00:00:00Z"}});
  json sooner = addKey({{"valid_until", "2027-01-01T00:00:00Z"}});
  async::waitFor(linked().refresh());
  // The device lists the current key and the one bound here; the account adds the rest,
  // the current key and the one bound here counted once. Sorted: current, active by
  // later date, expired.
  EXPECT_EQ(linkedIds(), (QStringList{QString::fromStdString(s["access_key_id"]),
                                      QString::fromStdString(later["access_key_id"]),
                                      QString::fromStdString(sooner["access_key_id"]),
                                      QString::fromStdString(here["access_key_id"])}));
  EXPECT_EQ(calls("/v2/account/keys"), 2);  // on creation and on the refresh
}

TEST_F(AccountControllersTest, WithoutAccountKeysTheDeviceOrderStays) {
  signInAndRestore({{"telegram_user_id", "5"}});
  auto item = [](const char* id, const char* status, const char* until) {
    return json{{"access_key_id", id}, {"plan", "month"}, {"status", status}, {"valid_until", until}};
  };
  json unsorted = {{"items", json::array({item("k-expired", "expired", "2026-01-01T00:00:00Z"),
                                          item("k-old", "active", "2026-09-01T00:00:00Z"),
                                          item("k-new", "active", "2027-09-01T00:00:00Z")})}};
  // Two scripted answers with an unsorted list, which the controller is expected to keep as given.
  control("/script", {{"path", "/me/keys"}, {"body", unsorted}, {"times", 2}});
  async::waitFor(linked().refresh());
  EXPECT_EQ(linkedIds(), (QStringList{"k-expired", "k-old", "k-new"}));
  // Without an account token, the order stays as the device sent it and the account endpoint is
  // never called.
  EXPECT_EQ(calls("/v2/account/keys"), 0);  // no account token, no account call
}

TEST_F(AccountControllersTest, AFailedAccountCallNeverFailsTheList) {
  json s = signInAndRestore({{"telegram_user_id", "5"}, {"with_account_token", true}});
  // A 500 from the account endpoint leaves the device list standing with only the session's own
  // key.
  control("/script", {{"path", "/v2/account/keys"}, {"status", 500}, {"times", 2}});
  async::waitFor(linked().refresh());
  EXPECT_EQ(linkedIds(), QStringList{QString::fromStdString(s["access_key_id"])});
}

TEST_F(AccountControllersTest, AStaleLinkedKeysAnswerIsDropped) {
  signInAndRestore({{"telegram_user_id", "5"}});
  waitLinked();
  json stale = {{"items", json::array({{{"access_key_id", "stale"}, {"plan", "month"}, {"status", "active"},
                                        {"valid_until", "2027-01-01T00:00:00Z"}}})}};
  // Only the next /me/keys answer is scripted: a key named "stale", delayed by 400 ms.
  control("/script", {{"path", "/me/keys"}, {"body", stale}, {"delay_ms", 400}});
  // spawn starts this refresh without waiting for it, so it is still pending when the next refresh
  // runs.
  async::spawn(&linked(), linked().refresh());  // answered late, with the stale list
  settle(100);
  async::waitFor(linked().refresh());  // answered at once
  const QStringList fresh = linkedIds();
  ASSERT_EQ(fresh.size(), 1);
  // 600 ms outlasts the 400 ms delay, so the late answer has arrived before the list is compared
  // again.
  settle(600);
  EXPECT_EQ(linkedIds(), fresh);
  EXPECT_NE(fresh.front(), QStringLiteral("stale"));
}

TEST_F(AccountControllersTest, LinkedKeysReloadWhenTheAccountTokenChanges) {
  json s = signInAndRestore({{"telegram_user_id", "5"}, {"with_account_token", true}});
  waitLinked();
  const int before = calls("/me/keys");
  storage::PersistedSession withoutAccount = saved_;
  // Dropping both the account token and its refresh from the stored session is expected to reload
  // the linked keys once.
  withoutAccount.accountToken.reset();
  withoutAccount.accountRefresh.reset();
  root_->sessionSnapshot().set(withoutAccount);
  settle(200);
  waitLinked();
  EXPECT_EQ(calls("/me/keys"), before + 1);
}

TEST_F(AccountControllersTest, SessionsListTheAccountsSessionsOrTheError) {
  signInAndRestore({{"telegram_user_id", "5"}});
  // A session for another Telegram user must not appear; only this sign-in's Windows session is
  // listed, and it has a last-seen time.
  control("/sessions", {{"telegram_user_id", "6"}});  // another account's session is not listed
  ASSERT_TRUE(waitUntil(&sessions(), &SessionsController::stateChanged,
                        [&] { return !std::holds_alternative<SessionsLoading>(sessions().state()); }));
  const auto* loaded = std::get_if<SessionsLoaded>(&sessions().state());
  ASSERT_NE(loaded, nullptr);
  ASSERT_EQ(loaded->sessions.size(), 1);
  EXPECT_EQ(loaded->sessions.front().platform, QStringLiteral("windows"));
  EXPECT_TRUE(loaded->sessions.front().lastSeenAt);

  // A 503 on /me/sessions turns the next refresh into an error of the service-unavailable kind.
  control("/script", {{"path", "/me/sessions"}, {"status", 503}});
  async::waitFor(sessions().refresh());
  const auto* failed = std::get_if<SessionsError>(&sessions().state());
  ASSERT_NE(failed, nullptr);
  EXPECT_NE(errorOf<api::MeServiceUnavailableError>(failed->error), nullptr);
}

TEST_F(AccountControllersTest, AccountDeletionUsesTheSessionsPlaneAndSignsOutOnlyOnSuccess) {
  struct Case {
    const char* name;
    json seed;
    const char* path;
    int failWith;  // 0: the service's own answer
  };
  // A session with an account token deletes through /v2/account, others through /me/account. Only
  // success runs disconnect, sign-out and home in that order and returns no message.
  const std::vector<Case> cases = {
      {"legacy plane", {{"telegram_user_id", "5"}}, "/me/account", 0},
      {"device plane", {{"telegram_user_id", "5"}, {"with_account_token", true}}, "/v2/account", 0},
      {"legacy plane, server error", {{"telegram_user_id", "5"}}, "/me/account", 500},
      {"device plane, refused", {{"telegram_user_id", "5"}, {"with_account_token", true}}, "/v2/account", 403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the store first keeps an account token left by the previous case from choosing the
    // device plane.
    ASSERT_TRUE(async::waitFor(store().clear()));  // no account token left from the case before
    signInAndRestore(c.seed);
    if (c.failWith != 0) control("/script", {{"path", c.path}, {"status", c.failWith}});
    std::vector<std::string> steps;
    app::AppRootOptions options = rootOptions();
    options.deletionSteps.disconnectVpn = [&]() -> async::Task<void> {
      steps.push_back("disconnect");
      co_return;
    };
    options.deletionSteps.signOut = [&]() -> async::Task<void> {
      steps.push_back("sign-out");
      co_return;
    };
    options.deletionSteps.goHome = [&] { steps.push_back("home"); };
    const int before = calls(c.path);
    // restartRoot returns the new root; its deletion run yields an optional message that is empty
    // on success.
    auto message = async::waitFor(restartRoot(std::move(options)).accountDeletion().run());
    EXPECT_EQ(calls(c.path), before + 1);
    if (c.failWith == 0) {
      EXPECT_FALSE(message);
      EXPECT_EQ(steps, (std::vector<std::string>{"disconnect", "sign-out", "home"}));
    } else {
      EXPECT_EQ(message, QStringLiteral("Не удалось удалить аккаунт. Попробуйте позже."));
      EXPECT_TRUE(steps.empty());
      // On failure the stored session still equals the one saved at sign-in, so nothing was signed
      // out.
      EXPECT_EQ(stored(), saved_);
    }
  }
}

}  // namespace
}  // namespace qor::account::test
