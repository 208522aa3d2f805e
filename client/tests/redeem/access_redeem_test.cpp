// Key redeem, enrolment and the readiness wait against the stand-in service.
#include "redeem_fixture.h"

namespace qor::redeem::test {
namespace {

using storage::TokenPlane;

class AccessRedeemTest : public RedeemFixture {};

TEST_F(AccessRedeemTest, EachServerAnswerMapsToItsRedeemError) {
  struct Case {
    const char* name;
    json script;  // on /access-keys/redeem; empty: the service's own answer
    json key;     // the key sold for the attempt
    RedeemError expected;
  };
  const Case cases[] = {
      {"connection dropped", {{"drop_connection", true}, {"times", 2}}, {}, RedeemTimeoutError{}},
      {"400", {{"status", 400}, {"body", {{"error", "invalid_request"}}}}, {}, RedeemFormatError{}},
      {"422", {{"status", 422}, {"body", {{"error", "invalid_code"}}}}, {}, RedeemFormatError{}},
      {"404", {{"status", 404}, {"body", {{"detail", "x"}}}}, {}, RedeemNotFoundError{}},
      {"500 not_found", {{"status", 500}, {"body", {{"error", "not_found"}}}}, {}, RedeemNotFoundError{}},
      {"409", {{"status", 409}}, {}, RedeemAlreadyBoundError{}},
      {"418 already_bound", {{"status", 418}, {"body", {{"error", "already_bound"}}}}, {}, RedeemAlreadyBoundError{}},
      {"410 revoked", {{"status", 410}, {"body", {{"reason", "revoked"}}}}, {}, RedeemGoneError{RedeemGoneReason::revoked}},
      {"410 no reason", {{"status", 410}}, {}, RedeemGoneError{RedeemGoneReason::expired}},
      {"429 30", {{"status", 429}, {"headers", {{"Retry-After", "30"}}}}, {}, RedeemRateLimitedError{30}},
      {"429 soon", {{"status", 429}, {"headers", {{"Retry-After", "soon"}}}}, {}, RedeemRateLimitedError{}},
      {"429 bare", {{"status", 429}}, {}, RedeemRateLimitedError{}},
      {"500", {{"status", 500}}, {}, RedeemServerError{}},
      {"200 empty", {{"status", 200}, {"body_text", ""}}, {}, RedeemServerError{}},
      {"200 wrong shape", {{"status", 200}, {"body", {{"session_token", "x"}}}}, {}, RedeemServerError{}},
      // The service's own refusals.
      {"unknown code", {}, {{"code", "QOR-ZZZZ-ZZZZ-ZZZZ"}, {"unsold", true}}, RedeemNotFoundError{}},
      {"revoked key", {}, {{"status", "revoked"}}, RedeemGoneError{RedeemGoneReason::revoked}},
      {"expired key", {}, {{"status", "expired"}}, RedeemGoneError{RedeemGoneReason::expired}},
      {"bound elsewhere", {}, {{"bound_fingerprint", "fp-other-pc"}}, RedeemAlreadyBoundError{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json key = c.key.is_object() && c.key.value("unsold", false) ? c.key : sellKey(c.key.is_null() ? json::object() : c.key);
    if (!c.script.is_null()) script("/access-keys/redeem", c.script);
    ASSERT_TRUE(redeem(key));
    ASSERT_NE(failure(), nullptr) << text(redeemPhaseName(controller_->phase()));
    EXPECT_EQ(*failure(), c.expected) << text(redeemErrorKind(*failure()));
    const bool unexpected = std::string(c.name) == "200 wrong shape";
    EXPECT_EQ(text(logLines().back()).rfind(unexpected ? "unexpected error: " : "redeem failed: ", 0), 0u)
        << text(logLines().back());
    EXPECT_FALSE(stored());
    EXPECT_EQ(binding().value(), access::AccessBinding::unbound());
    httpCallDeleteScripts();
  }
}

TEST_F(AccessRedeemTest, ACodeThatFailsThePatternNeverReachesTheNetwork) {
  auto& fingerprint = *root_->deviceFingerprint();
  for (const char* entered : {"QOR-abcd-EFGH-JKMN", "QOR-ABCD-EFGH", "QOR-ABC0-EFGH-JKMN", "ABCD-EFGH-JKMN"}) {
    SCOPED_TRACE(entered);
    ASSERT_TRUE(async::waitFor(redeemEnteredCode(*controller_, fingerprint, QString::fromLatin1(entered))));
    ASSERT_NE(failure(), nullptr);
    EXPECT_EQ(*failure(), RedeemError(RedeemFormatError{}));
  }
  EXPECT_TRUE(requestLog()["requests"].empty());
}

TEST_F(AccessRedeemTest, RedeemEnrolsAndWaitsUntilTheProfileIsReady) {
  control("/redeem/ready-delay", {{"ms", 2500}});
  json key = sellKey({{"plan", "year"}});
  // Real pauses: the stand-in's provisioning time passes on the wall clock.
  controller_ = makeController(health::realSleeper());
  auto& fingerprint = *root_->deviceFingerprint();
  const QString entered = "  " + QString::fromStdString(key["code"]) + " ";
  ASSERT_TRUE(async::waitFor(redeemEnteredCode(*controller_, fingerprint, entered)));

  const auto* enrolled = std::get_if<RedeemEnrolled>(&controller_->phase());
  ASSERT_NE(enrolled, nullptr) << text(redeemPhaseName(controller_->phase()));
  EXPECT_EQ(enrolled->response.accessKey.id, QString::fromStdString(key["access_key_id"]));
  EXPECT_EQ(phaseNames(), (std::vector<QString>{"RedeemLoading", "RedeemEnrolling", "RedeemActivating",
                                                "RedeemEnrolled"}));
  int notReady = 0;
  for (const auto& p : phases_) {
    if (const auto* a = std::get_if<RedeemActivating>(&p); a && a->last && !a->last->ready) ++notReady;
  }
  EXPECT_GE(notReady, 1);
  EXPECT_EQ(calls("/me/devices/me/enroll"), 1);

  auto session = stored();
  ASSERT_TRUE(session);
  EXPECT_EQ(session->accessKeyId, enrolled->response.accessKey.id);
  EXPECT_EQ(session->accessCode, QString::fromStdString(key["code"]));
  EXPECT_EQ(session->deviceFingerprint, fingerprint.compute());
  EXPECT_EQ(session->tokenPlane, TokenPlane::legacy);
  EXPECT_EQ(snapshot(), session);
  EXPECT_EQ(binding().value().status, access::AccessBindingStatus::active);
  EXPECT_EQ(binding().value().plan, QStringLiteral("year"));
  EXPECT_TRUE(waitUntil([&] { return root_->activatedKeys()->find(session->accessKeyId).has_value(); }));
  EXPECT_EQ(root_->activatedKeys()->find(session->accessKeyId)->code, session->accessCode);
  EXPECT_EQ(statusWith(session->sessionToken), 200);
  EXPECT_TRUE(logged("enroll ok gateway=gw-1"));
  EXPECT_TRUE(logged("session persisted (identity=dropped)"));
}

TEST_F(AccessRedeemTest, TheReadinessWaitGivesUpAfterFortyRoundsAndSurfacesEnrolled) {
  control("/redeem/ready-delay", {{"ms", 3600000}});
  ASSERT_TRUE(redeem(sellKey()));
  EXPECT_TRUE(std::holds_alternative<RedeemEnrolled>(controller_->phase()));
  EXPECT_EQ(calls("/me/profile/ready"), 40);
  EXPECT_EQ(sleeper_->pauses, std::vector<std::chrono::milliseconds>(40, std::chrono::milliseconds(1500)));
  const auto* last = std::get_if<RedeemActivating>(&phases_[phases_.size() - 2]);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->seconds, 58);  // before the 40th pause
  EXPECT_TRUE(logged("smart-wait timed out after 60s — surfacing as enrolled"));
}

TEST_F(AccessRedeemTest, AReadinessBlipIsLoggedAndTheWaitGoesOn) {
  script("/me/profile/ready", {{"status", 503}});
  ASSERT_TRUE(redeem(sellKey()));
  EXPECT_TRUE(std::holds_alternative<RedeemEnrolled>(controller_->phase()));
  EXPECT_TRUE(logged("smart-wait blip attempt=1 err=MeServiceUnavailableError"));
  EXPECT_TRUE(logged("smart-wait ready after 1s (attempt 2)"));
}

TEST_F(AccessRedeemTest, AFailedEnrolmentKeepsTheSessionAndMarksTheBindingInactiveUntilRetried) {
  json key = sellKey();
  script("/me/devices/me/enroll", {{"status", 503}, {"body", {{"reason", "maintenance"}}}});
  ASSERT_TRUE(redeem(key));
  ASSERT_TRUE(std::holds_alternative<EnrollPostRedeemFailure>(controller_->phase()));
  EXPECT_EQ(binding().value().status, access::AccessBindingStatus::inactive);
  EXPECT_EQ(binding().value().code, QString::fromStdString(key["code"]));
  ASSERT_TRUE(stored());
  EXPECT_EQ(stored()->accessKeyId, QString::fromStdString(key["access_key_id"]));
  EXPECT_TRUE(logged("enroll failed: MeServiceUnavailableError"));

  ASSERT_TRUE(async::waitFor(controller_->retryEnroll()));
  EXPECT_TRUE(std::holds_alternative<RedeemEnrolled>(controller_->phase()));
  EXPECT_EQ(calls("/me/devices/me/enroll"), 2);
  EXPECT_EQ(calls("/access-keys/redeem"), 1);

  // From any other phase a retry does nothing.
  ASSERT_TRUE(async::waitFor(controller_->retryEnroll()));
  EXPECT_EQ(calls("/me/devices/me/enroll"), 2);
}

TEST_F(AccessRedeemTest, WithoutPriorSessionOrUserIdEveryAccountFieldIsDropped) {
  // Left-overs of an earlier account in storage, with nothing signed in now.
  signIn({{"telegram_user_id", "77"}, {"with_account_token", true}});
  root_->sessionSnapshot().set(std::nullopt);
  ASSERT_TRUE(redeem(sellKey()));
  auto session = stored();
  ASSERT_TRUE(session);
  EXPECT_FALSE(session->telegramUserId);
  EXPECT_FALSE(session->userId);
  EXPECT_FALSE(session->accountToken);
  EXPECT_FALSE(async::waitFor(store().readAccountRefresh()).value());
  EXPECT_TRUE(logged("session persisted (identity=dropped)"));
}

TEST_F(AccessRedeemTest, ASignedInLegacySessionSendsItsTokenAndTheAccountsIdentityStays) {
  json s = signInPublished({{"telegram_user_id", "501"}, {"telegram_username", "owner"}});
  storage::PersistedSession before = *snapshot();
  before.telegramUsername = "owner";
  ASSERT_TRUE(async::waitFor(store().save(before)));
  root_->sessionSnapshot().set(before);

  ASSERT_TRUE(redeem(sellKey()));
  json req = requestLog()["requests"][0];
  EXPECT_EQ(req["path"], "/access-keys/redeem");
  EXPECT_EQ(req["authorization"], "Bearer " + s["session_token"].get<std::string>());
  auto session = stored();
  ASSERT_TRUE(session);
  // The key joined the caller's account, whose Telegram user the answer names.
  EXPECT_EQ(session->telegramUserId, QStringLiteral("501"));
  EXPECT_EQ(session->telegramUsername, QStringLiteral("owner"));
  EXPECT_EQ(session->tokenPlane, TokenPlane::legacy);
  EXPECT_TRUE(logged("session persisted (identity=kept)"));
}

TEST_F(AccessRedeemTest, OnTheDevicePlaneTheDeviceRouteAnswersAndTheSessionStaysThere) {
  json s = signInOnDevicePlane({{"telegram_user_id", "601"}});
  ASSERT_TRUE(redeem(sellKey()));
  EXPECT_EQ(calls("/v2/device/redeem"), 1);
  EXPECT_EQ(calls("/access-keys/redeem"), 0);
  auto session = stored();
  ASSERT_TRUE(session);
  EXPECT_EQ(session->tokenPlane, TokenPlane::device);
  EXPECT_EQ(session->accountToken, QString::fromStdString(s["account_token"]));
  EXPECT_EQ(session->telegramUserId, QStringLiteral("601"));
  EXPECT_TRUE(logged(QStringLiteral("redeem ok device=%1 key=%2 plane=device")
                         .arg(session->deviceId, session->accessKeyId)));
}

TEST_F(AccessRedeemTest, WithoutTheDeviceRouteTheLegacyRouteAnswersAndTheAccountStays) {
  json s = signInOnDevicePlane({{"telegram_user_id", "602"}});
  control("/redeem/device-route", {{"enabled", false}});
  ASSERT_TRUE(redeem(sellKey()));
  EXPECT_TRUE(logged("v2 device redeem unavailable — retrying via v1"));
  EXPECT_EQ(calls("/access-keys/redeem"), 1);
  auto session = stored();
  ASSERT_TRUE(session);
  EXPECT_EQ(session->tokenPlane, TokenPlane::legacy);
  EXPECT_EQ(session->accountToken, QString::fromStdString(s["account_token"]));
  EXPECT_EQ(session->accountRefresh, QString::fromStdString(s["account_refresh_token"]));
  EXPECT_EQ(session->telegramUserId, QStringLiteral("602"));
  EXPECT_TRUE(logged("session persisted (identity=kept)"));
}

TEST_F(AccessRedeemTest, ANotFoundFromTheDeviceRouteIsNotAMissingRoute) {
  signInOnDevicePlane({{"telegram_user_id", "603"}});
  script("/v2/device/redeem", {{"status", 404}, {"body", {{"error", "not_found"}}}});
  ASSERT_TRUE(redeem(sellKey()));
  ASSERT_NE(failure(), nullptr);
  EXPECT_EQ(*failure(), RedeemError(RedeemNotFoundError{}));
  EXPECT_EQ(calls("/access-keys/redeem"), 0);
}

TEST(RedeemCodeMask, ShortCodesAreHiddenWholeLongOnesShowTheirEnds) {
  EXPECT_EQ(maskAccessCode("QOR-ABC"), "***");
  EXPECT_EQ(maskAccessCode("QOR-ABCD"), QStringLiteral("QOR-…ABCD"));
  EXPECT_EQ(maskAccessCode("QOR-ABCD-EFGH-JKMN"), QStringLiteral("QOR-…JKMN"));
}

}  // namespace
}  // namespace qor::redeem::test
