// Validation of the session restored at start-up, against the stand-in service.
#include "session_fixture.h"

#include "core/session/session_validator.h"

namespace qor::session::test {
namespace {

using access::AccessBindingStatus;

// Each test builds a fresh validator through these helpers, on top of a session that is already
// signed in and published.
class SessionValidatorTest : public SessionFixture {
 protected:
  // The app right after a start that restored the stored session.
  json restore(const json& seed = json::object()) {
    // The binding is switched to validating after signInPublished has made it active. This mirrors
    // start-up before the server answers, so each test sees which state the validator leaves
    // behind; in the offline table, validating is also the result when nothing better is known.
    json s = signInPublished(seed);
    binding().set(access::AccessBinding::validating());
    return s;
  }
  // A new SessionValidator is made for every call, so loops that validate several times never
  // share validator state. waitFor blocks until the returned future settles, and an error Result
  // means validation itself failed, not that the session was refused.
  Result<SessionValidationOutcome> validate(std::optional<storage::PersistedSession> restored) {
    SessionValidator validator(std::move(restored), root_->meApi(),
                               root_->activatedKeys(), binding(), controller());
    return async::waitFor(validator.validate());
  }
  access::ActivatedKeysStore& localKeys() { return *root_->activatedKeys(); }
  // ASSERT_TRUE inside this void helper only returns from the helper on failure. The calling test
  // keeps running and reports its own expectation failures afterwards.
  void remember(const QString& keyId, const QString& status, std::optional<QDateTime> validUntil,
                std::optional<QString> code = std::nullopt) {
    access::LocalActivatedKey key;
    key.accessKeyId = keyId;
    key.activatedAt = key.lastSeenAt = QDateTime::currentDateTimeUtc();
    key.status = status;
    key.validUntil = validUntil;
    key.plan = "year";
    key.code = code;
    ASSERT_TRUE(async::waitFor(localKeys().upsert(key)));
  }
};

// With no restored session the validator must not touch the network: the service's request log
// stays empty.
TEST_F(SessionValidatorTest, NoRestoredSessionIsNoSession) {
  auto outcome = validate(std::nullopt);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome, SessionValidationOutcome::noSession);
  EXPECT_EQ(requestLog()["requests"].size(), 0u);
}

// The binding's plan, code and buyer id come from the server's answer to the seeded sign-in. The
// device token plane shows the upgrade finished within validate().
TEST_F(SessionValidatorTest, AnAcceptedSessionTakesItsKeyFromTheServerAndRemembersIt) {
  json s = restore({{"telegram_user_id", "601"}, {"plan", "year"}});
  auto outcome = validate(saved_);
  ASSERT_TRUE(outcome) << outcome.error().to_string();
  EXPECT_EQ(*outcome, SessionValidationOutcome::ok);
  EXPECT_EQ(binding().value().status, AccessBindingStatus::active);
  EXPECT_EQ(binding().value().plan, "year");
  EXPECT_EQ(binding().value().code, QString::fromStdString(s["access_code"]));
  EXPECT_EQ(binding().value().buyerTelegramId, "601");
  // The upgrade ran as part of it.
  EXPECT_EQ(stored()->tokenPlane, storage::TokenPlane::device);
  // The local key record is written after validate() has returned, so the test polls for it before
  // reading.
  ASSERT_TRUE(waitUntil([&] { return localKeys().find(saved_.accessKeyId).has_value(); }));
  auto record = localKeys().find(saved_.accessKeyId);
  EXPECT_EQ(record->status, "active");
  EXPECT_EQ(record->code, QString::fromStdString(s["access_code"]));
  EXPECT_EQ(record->plan, "year");
  EXPECT_TRUE(record->validUntil);
}

// A 410 ends everything: one logout call, the stored session and snapshot cleared, and the binding
// unbound.
TEST_F(SessionValidatorTest, AKeyTheServerReportsGoneSignsOutFully) {
  restore({{"telegram_user_id", "602"}});
  control("/script", {{"path", "/me/access-key"}, {"status", 410}, {"body", {{"reason", "revoked"}}}});
  auto outcome = validate(saved_);
  ASSERT_TRUE(outcome) << outcome.error().to_string();
  EXPECT_EQ(*outcome, SessionValidationOutcome::gone);
  EXPECT_EQ(validationNotice(*outcome), "Ключ больше не действует. Введите новый.");
  EXPECT_EQ(calls("/me/logout"), 1);
  EXPECT_FALSE(stored());
  EXPECT_FALSE(snapshot());
  EXPECT_EQ(binding().value().status, AccessBindingStatus::unbound);
}

// Unlike the 410 case, no logout is sent, yet the credentials are still cleared locally.
TEST_F(SessionValidatorTest, AnUnauthorizedSessionIsSignedOutWithoutTellingTheServer) {
  restore();
  // A 401 that no refresh can cure: the session was ended elsewhere.
  control("/script", {{"path", "/me/access-key"}, {"status", 401}, {"body", {{"code", "session_revoked"}}}});
  auto outcome = validate(saved_);
  ASSERT_TRUE(outcome) << outcome.error().to_string();
  EXPECT_EQ(*outcome, SessionValidationOutcome::unauthorized);
  EXPECT_EQ(validationNotice(*outcome), "Сессия истекла. Введите ключ заново.");
  EXPECT_EQ(calls("/me/logout"), 0);
  EXPECT_FALSE(stored());
  EXPECT_FALSE(snapshot());
}

// Every entry must come out transient and leave the stored session, refresh token and snapshot
// exactly as they were. This includes a 200 with an empty body, a 403 and a 400.
TEST_F(SessionValidatorTest, NetworkAndServiceFailuresNeverClearStoredCredentials) {
  const json failures[] = {
      {{"drop_connection", true}, {"times", 2}},
      {{"status", 500}},
      {{"status", 502}, {"body_text", "<html>bad gateway</html>"}},
      {{"status", 503}, {"body", {{"reason", "maintenance"}}}},
      {{"status", 200}},  // an empty body
      {{"status", 403}, {"body", {{"reason", "no_current_access_key"}}}},
      {{"status", 400}, {"body", {{"error", "invalid_request"}}}},
  };
  // The loop takes each failure by value so the path can be added before scripting. restore()
  // signs in again every round, giving each case its own saved_ session.
  for (json failure : failures) {
    SCOPED_TRACE(failure.dump());
    restore({{"telegram_user_id", "603"}});
    // The refresh token is read right after restore() and before the failure is scripted, so the
    // later comparison catches any rewrite made during validation.
    const std::string refreshBefore = text(*async::waitFor(store().readRefresh()).value());
    failure["path"] = "/me/access-key";
    control("/script", failure);
    auto outcome = validate(saved_);
    ASSERT_TRUE(outcome) << outcome.error().to_string();
    EXPECT_EQ(*outcome, SessionValidationOutcome::transient);
    EXPECT_EQ(stored(), saved_);
    EXPECT_EQ(text(*async::waitFor(store().readRefresh()).value()), refreshBefore);
    EXPECT_EQ(snapshot(), saved_);
    EXPECT_EQ(calls("/v2/migrate"), 0);
    // Clearing the scripts keeps this failure from answering the next round's sign-in or
    // validation.
    httpCallDeleteScripts();
  }
}

// With the service failing (503), the binding is derived from the local key record alone. An
// active record with a future date gives active, and a past date gives expired. A record without a
// date, or no record at all, leaves it validating.
TEST_F(SessionValidatorTest, OfflineTheBindingIsTheKeysLastKnownStateFromTheLocalStore) {
  const QDateTime later = QDateTime::currentDateTimeUtc().addDays(10);
  const QDateTime earlier = QDateTime::currentDateTimeUtc().addDays(-1);
  struct Case {
    const char* name;
    std::optional<QString> status;  // none: no local record
    std::optional<QDateTime> validUntil;
    AccessBindingStatus expected;
  } cases[] = {
      {"active and valid", "active", later, AccessBindingStatus::active},
      {"active but past its date", "active", earlier, AccessBindingStatus::expired},
      {"expired", "expired", later, AccessBindingStatus::expired},
      {"revoked", "revoked", later, AccessBindingStatus::revoked},
      {"a record without a date", "active", std::nullopt, AccessBindingStatus::validating},
      {"no record", std::nullopt, std::nullopt, AccessBindingStatus::validating},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restore();
    // No record is written for the case without a status.
    if (c.status) remember(saved_.accessKeyId, *c.status, c.validUntil);
    control("/script", {{"path", "/me/access-key"}, {"status", 503}});
    auto outcome = validate(saved_);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, SessionValidationOutcome::transient);
    EXPECT_EQ(binding().value().status, c.expected);
    // Plan and code are only checked when a dated record produced a definite state.
    if (c.status && c.validUntil) {
      EXPECT_EQ(binding().value().plan, "year");
      // The record has no code, so the session's own is shown.
      EXPECT_EQ(binding().value().code, saved_.accessCode);
    }
    EXPECT_EQ(stored(), saved_);
  }
}

}  // namespace
}  // namespace qor::session::test
