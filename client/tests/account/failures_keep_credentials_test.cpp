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
    accounts_.reset();
    ASSERT_TRUE(async::waitFor(store().clear()));
    json s = signInAndRestore({{"telegram_user_id", "5"}, {"with_account_token", true}});
    access::LocalActivatedKey known;
    known.accessKeyId = QString::fromStdString(s["access_key_id"]);
    known.status = QStringLiteral("active");
    known.validUntil = QDateTime::currentDateTimeUtc().addDays(20);
    known.activatedAt = known.lastSeenAt = QDateTime::currentDateTimeUtc();
    auto& keys = *providers_->activatedKeysStoreProvider();
    ASSERT_TRUE(async::waitFor(keys.upsert(known)));
    const auto keysBefore = keys.readAll();
    providers_->accessBindingProvider().set({access::AccessBindingStatus::active, {}, known.validUntil, {}, {}});

    std::unique_ptr<providers::Providers> offline;
    providers::Providers* used = providers_.get();
    if (kind.script.is_null()) {
      // The same stores, but an API address where nothing listens.
      providers::ProvidersOptions options;
      options.apiBaseUrl = QUrl(QStringLiteral("http://127.0.0.1:1"));
      options.preferencesFile = (dir_.path() + "/shared_preferences.json").toStdString();
      options.secureStorageFile = (dir_.path() + "/secure_storage.json").toStdString();
      options.machineGuid = [] { return Result<std::string>(std::string("test-machine-id")); };
      offline = std::make_unique<providers::Providers>(std::move(options));
      offline->setRestoredSession(saved_);
      offline->accessBindingProvider().set(providers_->accessBindingProvider().value());
      used = offline.get();
    } else {
      for (const auto& path : paths) {
        json script = kind.script;
        script["path"] = path;
        script["times"] = 10;
        control("/script", script);
      }
    }

    {
      AccountProviders state(*used);
      async::waitFor(state.keyCatalogProvider().refresh());
      async::waitFor(state.profileControllerProvider().refresh());
      async::waitFor(state.sessionsControllerProvider().refresh());
      auto key = async::waitFor(used->meApiProvider()->getAccessKey());
      EXPECT_FALSE(std::holds_alternative<api::MeAccessKey>(key));
      // A refresh asked for while a controller's first load runs only queues one more run,
      // so each is awaited until it shows its outcome.
      auto& catalog = state.keyCatalogProvider();
      auto& profile = state.profileControllerProvider();
      auto& sessions = state.sessionsControllerProvider();
      EXPECT_TRUE(waitUntil(&catalog, &account::KeyCatalogController::stateChanged,
                            [&] { return std::holds_alternative<access::KeyCatalogLocalOnly>(catalog.state()); }));
      EXPECT_TRUE(waitUntil(&profile, &ProfileController::stateChanged,
                            [&] { return std::holds_alternative<ProfileError>(profile.state()); }));
      EXPECT_TRUE(waitUntil(&sessions, &SessionsController::stateChanged,
                            [&] { return std::holds_alternative<SessionsError>(sessions.state()); }));
      settle();
    }

    EXPECT_EQ(stored(), saved_);
    EXPECT_EQ(keys.readAll(), keysBefore);
    EXPECT_EQ(used->accessBindingProvider().value().status, access::AccessBindingStatus::active);
    ASSERT_TRUE(used->sessionSnapshotProvider().value());
    EXPECT_EQ(*used->sessionSnapshotProvider().value(), saved_);
    EXPECT_EQ(signOuts_, 0);
    devservice::test::httpCall("DELETE", service_.url("/_control/script"));
  }
}

}  // namespace
}  // namespace qor::account::test
