#include "core/storage/session_store.h"

#include <gtest/gtest.h>

#include "core/async/task.h"
#include "fake_secure_storage.h"
#include "temp_dir.h"

namespace qor::storage {
namespace {

class SessionStoreTest : public ::testing::Test {
 protected:
  PersistedSession full() {
    PersistedSession s;
    s.sessionToken = "st";
    s.refreshToken = "rt";
    s.accessKeyId = "key-1";
    s.deviceId = "dev-1";
    s.accessCode = "QOR-AAAA-BBBB-CCCC";
    s.telegramUserId = "42";
    s.telegramUsername = "tester";
    s.deviceFingerprint = "fp";
    s.userId = "u1";
    s.accountProvider = "google";
    s.accountEmail = "a@example.com";
    s.accountPicture = "https://example.com/a.png";
    s.tokenPlane = TokenPlane::device;
    s.accountToken = "at";
    s.accountRefresh = "art";
    return s;
  }
  std::optional<PersistedSession> load() {
    auto loaded = async::waitFor(store_.load());
    EXPECT_TRUE(loaded);
    return loaded ? *loaded : std::nullopt;
  }

  test::TempDir dir_;
  std::shared_ptr<test::FakeSecureStorage> secure_ = std::make_shared<test::FakeSecureStorage>();
  std::shared_ptr<PreferencesStore> prefs_ =
      std::make_shared<PreferencesStore>(dir_.path() / "shared_preferences.json");
  SessionStore store_{secure_, prefs_};
};

TEST_F(SessionStoreTest, ASavedSessionLoadsBackWholly) {
  ASSERT_TRUE(async::waitFor(store_.save(full())));
  EXPECT_EQ(load(), full());
  EXPECT_EQ(secure_->values.at("qor.session.token_plane"), "device");
}

TEST_F(SessionStoreTest, LoadGivesNothingWithoutAnyOfTheFourRequiredKeys) {
  for (std::string_view missing : {keys::token, keys::accessKeyId, keys::deviceId, keys::accessCode}) {
    SCOPED_TRACE(std::string(missing));
    ASSERT_TRUE(async::waitFor(store_.save(full())));
    secure_->values.erase(std::string(missing));
    EXPECT_EQ(load(), std::nullopt);
  }
}

TEST_F(SessionStoreTest, AnEmptyAccessKeyIdStillLoads) {
  PersistedSession s = full();
  s.accessKeyId = "";
  ASSERT_TRUE(async::waitFor(store_.save(s)));
  ASSERT_TRUE(load());
  EXPECT_EQ(load()->accessKeyId, "");
}

TEST_F(SessionStoreTest, AnUnknownStoredPlaneReadsAsLegacy) {
  ASSERT_TRUE(async::waitFor(store_.save(full())));
  for (const char* stored : {"legacy", "DEVICE", "", "other"}) {
    secure_->values["qor.session.token_plane"] = stored;
    EXPECT_EQ(load()->tokenPlane, TokenPlane::legacy) << stored;
  }
}

TEST_F(SessionStoreTest, SavingWithoutTelegramUserIdKeepsTheStoredOne) {
  ASSERT_TRUE(async::waitFor(store_.save(full())));
  PersistedSession s = full();
  s.telegramUserId.reset();
  s.sessionToken = "st2";
  ASSERT_TRUE(async::waitFor(store_.save(s)));
  EXPECT_EQ(load()->telegramUserId, QString("42"));
  EXPECT_EQ(load()->sessionToken, "st2");
}

TEST_F(SessionStoreTest, SavingWithoutRefreshTokenDeletesTheStoredOne) {
  ASSERT_TRUE(async::waitFor(store_.save(full())));
  PersistedSession s = full();
  s.refreshToken.reset();
  ASSERT_TRUE(async::waitFor(store_.save(s)));
  EXPECT_EQ(load()->refreshToken, std::nullopt);
}

TEST_F(SessionStoreTest, AWriteThatNeverVerifiesFailsAfterThreeAttempts) {
  struct Case {
    bool readBackWrong;
    std::optional<std::string> writeError;
    std::string message;
  } cases[] = {
      {true, std::nullopt, "SessionStore: failed to persist \"qor.session.refresh_token\" after 3 attempts"},
      {false, "disk full", "SessionStore: failed to persist \"qor.session.refresh_token\" after 3 attempts (disk full)"},
  };
  for (const Case& c : cases) {
    secure_->readBackWrong = c.readBackWrong;
    secure_->failWritesWith = c.writeError;
    secure_->writes = 0;
    Status st = async::waitFor(store_.save(full()));
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().to_string(), c.message);
    EXPECT_EQ(secure_->writes, 3);
  }
}

TEST_F(SessionStoreTest, ClearRemovesEveryKeyFromBothStores) {
  ASSERT_TRUE(async::waitFor(store_.save(full())));
  ASSERT_TRUE(prefs_->setString("qor.session.token", "leftover"));
  ASSERT_TRUE(async::waitFor(store_.clear()));
  EXPECT_TRUE(secure_->values.empty());
  EXPECT_FALSE(prefs_->contains("qor.session.token"));
  EXPECT_EQ(load(), std::nullopt);
}

TEST_F(SessionStoreTest, ClearAccountPlaneKeepsTheDeviceSession) {
  ASSERT_TRUE(async::waitFor(store_.save(full())));
  ASSERT_TRUE(async::waitFor(store_.clearAccountPlane()));
  auto s = load();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->sessionToken, "st");
  EXPECT_EQ(s->refreshToken, QString("rt"));
  EXPECT_EQ(s->deviceFingerprint, QString("fp"));
  for (auto field : {s->accountToken, s->accountRefresh, s->userId, s->telegramUserId, s->telegramUsername,
                     s->accountProvider, s->accountEmail, s->accountPicture}) {
    EXPECT_EQ(field, std::nullopt);
  }
}

TEST_F(SessionStoreTest, UpdateTokensWritesOnlyWhatIsGiven) {
  ASSERT_TRUE(async::waitFor(store_.save(full())));
  SessionStore::TokenUpdate update;
  update.refreshToken = "rt2";
  ASSERT_TRUE(async::waitFor(store_.updateTokens("st2", update)));
  auto s = load();
  EXPECT_EQ(s->sessionToken, "st2");
  EXPECT_EQ(s->refreshToken, QString("rt2"));
  EXPECT_EQ(s->accessKeyId, "key-1");
  EXPECT_EQ(s->telegramUserId, QString("42"));

  ASSERT_TRUE(async::waitFor(store_.updateAccountTokens(std::nullopt, QString("at2"))));
  EXPECT_EQ(load()->accountToken, QString("at2"));
  EXPECT_EQ(load()->accountRefresh, QString("art"));
}

TEST_F(SessionStoreTest, LegacyPreferencesMoveIntoSecureStorageWithoutOverwriting) {
  ASSERT_TRUE(prefs_->setString("qor.session.token", "old-token"));
  ASSERT_TRUE(prefs_->setString("qor.session.device_id", "dev-legacy"));
  ASSERT_TRUE(prefs_->setString("qor.vpn.transport", "direct"));
  secure_->values["qor.session.token"] = "new-token";

  auto token = async::waitFor(store_.readToken());
  ASSERT_TRUE(token);
  EXPECT_EQ(token->value_or(""), "new-token");
  EXPECT_EQ(secure_->values.at("qor.session.device_id"), "dev-legacy");
  EXPECT_FALSE(prefs_->contains("qor.session.token"));
  EXPECT_FALSE(prefs_->contains("qor.session.device_id"));
  EXPECT_TRUE(prefs_->contains("qor.vpn.transport"));
}

TEST_F(SessionStoreTest, TheMigrationRunsOncePerProcess) {
  (void)async::waitFor(store_.readToken());
  ASSERT_TRUE(prefs_->setString("qor.session.device_id", "late"));
  (void)async::waitFor(store_.readToken());
  EXPECT_EQ(secure_->values.count("qor.session.device_id"), 0u);
  EXPECT_TRUE(prefs_->contains("qor.session.device_id"));
}

TEST_F(SessionStoreTest, ASecureStorageReadFailureReachesTheCaller) {
  secure_->failReads = true;
  EXPECT_FALSE(async::waitFor(store_.load()));
  EXPECT_FALSE(async::waitFor(store_.readRefresh()));
}

TEST(PersistedSession, CopyWithTokensReplacesOnlyWhatIsGiven) {
  PersistedSession s;
  s.sessionToken = "a";
  s.accessKeyId = "k";
  s.refreshToken = "r";
  PersistedSession copy = s.copyWithTokens({"b", std::nullopt, QString("r2"), TokenPlane::device, std::nullopt, std::nullopt});
  EXPECT_EQ(copy.sessionToken, "b");
  EXPECT_EQ(copy.accessKeyId, "k");
  EXPECT_EQ(copy.refreshToken, QString("r2"));
  EXPECT_EQ(copy.tokenPlane, TokenPlane::device);
  EXPECT_FALSE(copy.hasAccountToken());
  EXPECT_FALSE(copy.hasAccount());
  copy.userId = "u";
  EXPECT_TRUE(copy.hasAccount());
}

}  // namespace
}  // namespace qor::storage
