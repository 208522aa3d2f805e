// Network and server failures never clear what this device stores: the session and its
// tokens, the keys it remembers. A table of failure kinds, each run through every read
// of the key and account screens.
#include "account_fixture.h"

namespace qor::account::test {
namespace {

class FailuresKeepCredentialsTest : public AccountFixture {};

TEST_F(FailuresKeepCredentialsTest, NoFailureKindClearsStoredCredentialsOrKeys) {
  struct Kind {
    const char* name;
    json script;  // nothing: the service cannot be reached at all
  };
  const std::vector<Kind> kinds = {
      {"connection dropped", {{"drop_connection", true}}},
      {"server error", {{"status", 500}}},
      {"bad gateway", {{"status", 502}, {"body_text", "<html>bad gateway</html>"}}},
      {"service unavailable", {{"status", 503}, {"body", {{"reason", "maintenance"}}}}},
      {"empty success", {{"status", 200}}},
      {"not found", {{"status", 404}}},
      {"unreachable", nullptr},
  };
  const std::vector<std::string> paths = {"/me/keys", "/v2/account/keys", "/me/profile", "/me/sessions",
                                          "/me/access-key"};
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    // Building a fresh root drops the previous kind's root, so every controller is constructed
    // again and starts its first load with this kind's conditions.
    restartRoot();
    // The store is emptied before signing in, so a session or key left by the previous kind cannot
    // make this kind's comparisons pass by accident.
    ASSERT_TRUE(async::waitFor(store().clear()));
    json s = signInAndRestore({{"telegram_user_id", "5"}, {"with_account_token", true}});
    access::LocalActivatedKey known;
    known.accessKeyId = QString::fromStdString(s["access_key_id"]);
    known.status = QStringLiteral("active");
    known.validUntil = QDateTime::currentDateTimeUtc().addDays(20);
    known.activatedAt = known.lastSeenAt = QDateTime::currentDateTimeUtc();
    auto& keys = *root_->activatedKeys();
    // A remembered key is stored before any failure is scripted, so the snapshot taken next is
    // what every failing read must leave untouched.
    ASSERT_TRUE(async::waitFor(keys.upsert(known)));
    const auto keysBefore = keys.readAll();
    // The binding starts out active, so the final check can tell whether any failure downgraded
    // it.
    root_->accessBinding().set({access::AccessBindingStatus::active, {}, known.validUntil, {}, {}});

    std::unique_ptr<app::AppRoot> offline;
    app::AppRoot* used = root_.get();
    // A null script stands for no service at all: a second root built from offlineOptions gets the
    // same restored session and binding, while root_ still owns the key store and saved files
    // checked afterwards.
    if (kind.script.is_null()) {
      offline = std::make_unique<app::AppRoot>(offlineOptions());
      offline->setRestoredSession(saved_);
      offline->accessBinding().set(root_->accessBinding().value());
      used = offline.get();
    } else {
      // Every path the key and account screens read gets the same failure, so no read can succeed
      // and mask another read's handling.
      for (const auto& path : paths) {
        json script = kind.script;
        script["path"] = path;
        // A count of 10 is set on each scripted path, so that path's failure can also cover the
        // controllers' first loads and their queued reruns, not only the explicit refreshes below.
        script["times"] = 10;
        control("/script", script);
      }
    }

    {
      app::AppRoot& state = *used;
      async::waitFor(state.keyCatalog().refresh());
      async::waitFor(state.profileController().refresh());
      async::waitFor(state.sessionsController().refresh());
      // No controller here reads the access-key path, so it is called on the API directly, and any
      // failure kind must yield something other than a key.
      auto key = async::waitFor(used->meApi()->getAccessKey());
      EXPECT_FALSE(std::holds_alternative<api::MeAccessKey>(key));
      // A refresh asked for while a controller's first load runs only queues one more run,
      // so each is awaited until it shows its outcome.
      auto& catalog = state.keyCatalog();
      auto& profile = state.profileController();
      auto& sessions = state.sessionsController();
      // A failing catalog is expected to fall back to its local-only state, while profile and
      // sessions are expected to end in their error states.
      EXPECT_TRUE(waitUntil(&catalog, &account::KeyCatalogController::stateChanged,
                            [&] { return std::holds_alternative<access::KeyCatalogLocalOnly>(catalog.state()); }));
      EXPECT_TRUE(waitUntil(&profile, &ProfileController::stateChanged,
                            [&] { return std::holds_alternative<ProfileError>(profile.state()); }));
      EXPECT_TRUE(waitUntil(&sessions, &SessionsController::stateChanged,
                            [&] { return std::holds_alternative<SessionsError>(sessions.state()); }));
      // Scheduled merges and spawned refreshes may still write the store, so they get time to run
      // before the stored values are compared.
      settle();
    }

    EXPECT_EQ(stored(), saved_);
    EXPECT_EQ(keys.readAll(), keysBefore);
    EXPECT_EQ(used->accessBinding().value().status, access::AccessBindingStatus::active);
    ASSERT_TRUE(used->sessionSnapshot().value());
    EXPECT_EQ(*used->sessionSnapshot().value(), saved_);
    // Besides the stored data, no failure may have triggered a sign-out.
    EXPECT_EQ(signOuts_, 0);
    // Removing the scripts here lets the next kind start against a service that answers normally.
    devservice::test::httpCall("DELETE", service_.url("/_control/script"));
  }
}

}  // namespace
}  // namespace qor::account::test
