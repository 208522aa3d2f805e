// `qorctl signin key` and `qorctl switch-key` on a user's own storage, against the
// stand-in service.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <signal.h>
#include <utility>

#include "support/qorctl_fixture.h"
#include "support/running_qorctl.h"

namespace qor {
namespace {

using nlohmann::json;

struct QorctlRun {
  int exitCode = -1;
  std::vector<json> lines;  // one JSON value per line of standard output
  QByteArray err;
};

class QorctlRedeemTest : public test::QorctlFixture {
 protected:
  std::optional<storage::PersistedSession> stored() const {
    auto st = store();
    auto loaded = async::waitFor(st.load());
    return loaded ? *loaded : std::nullopt;
  }
  QorctlRun qorctl(const QStringList& args) {
    test::QorctlOutput output = runQorctl(args, 90000);
    QorctlRun run{output.exitCode, {}, output.err};
    for (const QByteArray& line : output.out.split('\n')) {
      if (!line.trimmed().isEmpty()) run.lines.push_back(json::parse(line.toStdString(), nullptr, false));
    }
    return run;
  }
  static std::vector<std::string> phases(const QorctlRun& run) {
    std::vector<std::string> out;
    for (const json& l : run.lines) {
      if (l.contains("phase") && (out.empty() || out.back() != l["phase"])) out.push_back(l["phase"]);
    }
    return out;
  }
  // Whether the service accepts the stored session as it is, the way the app checks it
  // after a start: a session stored by halves would not be.
  std::string validation() {
    QorctlRun run = qorctl({"validate"});
    if (run.exitCode != 0 || run.lines.empty()) return "exit " + std::to_string(run.exitCode);
    return run.lines.back().value("outcome", "");
  }
};

TEST_F(QorctlRedeemTest, SigninKeyRedeemsEnrolsWaitsAndPrintsTheBinding) {
  json key = control("/redeem/keys", {{"plan", "year"}});
  control("/redeem/ready-delay", {{"ms", 1000}});
  QorctlRun run = qorctl({"signin", "key", QString::fromStdString(key["code"])});
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  EXPECT_EQ(phases(run), (std::vector<std::string>{"RedeemLoading", "RedeemEnrolling", "RedeemActivating",
                                                   "RedeemEnrolled"}));
  const json& last = run.lines.back();
  EXPECT_EQ(last["binding"]["status"], "active");
  EXPECT_EQ(last["binding"]["plan"], "year");
  // The code is shown only by its last group, never whole.
  const std::string code = key["code"];
  EXPECT_EQ(last["binding"]["code_suffix"], code.substr(code.rfind('-') + 1));
  EXPECT_EQ(last.dump().find(code), std::string::npos);
  ASSERT_TRUE(stored());
  EXPECT_EQ(stored()->accessKeyId, QString::fromStdString(key["access_key_id"]));
}

TEST_F(QorctlRedeemTest, SigninKeyEndsWithAnExitCodeForHowItEnded) {
  QorctlRun bad = qorctl({"signin", "key", "QOR-0000-AAAA-BBBB"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.lines.back()["error"], "RedeemFormatError");
  EXPECT_EQ(calls("/access-keys/redeem"), 0);

  json revoked = control("/redeem/keys", {{"status", "revoked"}});
  QorctlRun gone = qorctl({"signin", "key", QString::fromStdString(revoked["code"])});
  EXPECT_EQ(gone.exitCode, 20);
  EXPECT_EQ(gone.lines.back()["error"], "RedeemGoneError");
  EXPECT_FALSE(stored());

  // Redeemed, but the enrolment fails: signed in on the key, not usable yet.
  json key = control("/redeem/keys", json::object());
  control("/script", {{"path", "/me/devices/me/enroll"}, {"status", 500}});
  QorctlRun unenrolled = qorctl({"signin", "key", QString::fromStdString(key["code"])});
  EXPECT_EQ(unenrolled.exitCode, 21) << unenrolled.err.toStdString();
  EXPECT_EQ(phases(unenrolled).back(), "EnrollPostRedeemFailure");
  ASSERT_TRUE(stored());
  EXPECT_EQ(stored()->accessKeyId, QString::fromStdString(key["access_key_id"]));

  // Enrolled, but the readiness answer cannot be read: the stored session is fine, so
  // this is a failure of the flow, not of the storage.
  json unready = control("/redeem/keys", json::object());
  control("/script", {{"path", "/me/profile/ready"}, {"status", 200}, {"body", json::array()}});
  QorctlRun unreadable = qorctl({"signin", "key", QString::fromStdString(unready["code"])});
  EXPECT_EQ(unreadable.exitCode, 20) << unreadable.err.toStdString();
  EXPECT_TRUE(unreadable.err.contains("readiness could not be checked")) << unreadable.err.toStdString();
  ASSERT_TRUE(stored());
  EXPECT_EQ(stored()->accessKeyId, QString::fromStdString(unready["access_key_id"]));
}

// Each refusal says which it was, in the last JSON line and on standard error, with the
// sentence the app's enter-key tab shows for it.
TEST_F(QorctlRedeemTest, SigninKeyFailuresSayWhy) {
  struct Case {
    const char* name;
    json key;                     // the key at the service; null: a scripted answer instead
    std::optional<json> script;   // the redeem answer, scripted
    const char* reason;
    const char* kind;
    const char* message;
    const char* err;  // a part of standard error
  };
  const Case cases[] = {
      {"expired", {{"status", "expired"}}, std::nullopt, "expired", "RedeemGoneError",
       "Этот ключ истёк. Купите новый, чтобы продолжить.", "expired (RedeemGoneError)"},
      {"revoked", {{"status", "revoked"}}, std::nullopt, "revoked", "RedeemGoneError",
       "Этот ключ был отозван. Купите новый, чтобы продолжить.", "revoked (RedeemGoneError)"},
      {"bound to another device", {{"bound_fingerprint", std::string(64, 'f')}}, std::nullopt, "already_bound",
       "RedeemAlreadyBoundError", "Этот ключ уже активирован на другом устройстве. Купите новый.",
       "already_bound (RedeemAlreadyBoundError)"},
      {"rate-limited", nullptr,
       json{{"path", "/access-keys/redeem"}, {"status", 429}, {"headers", {{"Retry-After", "30"}}}},
       "rate_limited", "RedeemRateLimitedError", "Слишком много попыток. Попробуйте через 30 сек.",
       "rate_limited, retry after 30 s (RedeemRateLimitedError)"},
      {"server failure", nullptr, json{{"path", "/access-keys/redeem"}, {"status", 500}}, "server",
       "RedeemServerError", "Сервис временно недоступен. Попробуйте позже.", "server (RedeemServerError)"},
  };
  for (const Case& c : cases) {
    QString code = QStringLiteral("QOR-A2B3-C4D5-E6F7");
    if (!c.key.is_null()) code = QString::fromStdString(control("/redeem/keys", c.key)["code"]);
    if (c.script) control("/script", *c.script);
    QorctlRun run = qorctl({"signin", "key", code});
    EXPECT_EQ(run.exitCode, 20) << c.name << ": " << run.err.toStdString();
    ASSERT_FALSE(run.lines.empty()) << c.name;
    const json& last = run.lines.back();
    EXPECT_EQ(last.value("reason", ""), c.reason) << c.name;
    EXPECT_EQ(last.value("error", ""), c.kind) << c.name;
    EXPECT_EQ(last.value("message", ""), c.message) << c.name;
    EXPECT_TRUE(run.err.contains(c.err)) << c.name << ": " << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(c.message)) << c.name << ": " << run.err.toStdString();
  }
  QorctlRun malformed = qorctl({"signin", "key", "abc"});
  EXPECT_EQ(malformed.exitCode, 1);
  EXPECT_TRUE(malformed.err.contains("QOR-XXXX-XXXX-XXXX")) << malformed.err.toStdString();
}

// Ctrl+C and a termination request, each during the wait for the new profile: the wait
// ends at once, and the session the redeem stored is whole and accepted by the service,
// whether the device was signed out or on another key before.
TEST_F(QorctlRedeemTest, StoppingTheReadinessWaitKeepsTheRedeemedSession) {
  control("/redeem/ready-delay", {{"ms", 120000}});
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
    json key = control("/redeem/keys", json::object());
    test::RunningQorctl run(qorctlEnvironment(), {"signin", "key", QString::fromStdString(key["code"])});
    ASSERT_FALSE(run.lineWith("phase", "RedeemActivating").isEmpty()) << run.standardError().toStdString();
    run.sendSignal(signal);
    QJsonObject last = run.lineWith("cancelled");
    EXPECT_EQ(run.exitCode(), 22);
    EXPECT_EQ(last.value("at").toString().toStdString(), "RedeemActivating");
    for (const QJsonObject& line : run.seen) EXPECT_NE(line.value("phase").toString(), "RedeemEnrolled");
    ASSERT_TRUE(stored());
    EXPECT_EQ(stored()->accessKeyId, QString::fromStdString(key["access_key_id"]));
    EXPECT_EQ(validation(), "ok");
  }
}

TEST_F(QorctlRedeemTest, SwitchKeyMovesTheSessionToAnotherKeyOfTheAccount) {
  json first = control("/redeem/keys", {{"buyer_telegram_id", "4242"}});
  ASSERT_EQ(qorctl({"signin", "key", QString::fromStdString(first["code"])}).exitCode, 0);
  json second = control("/keys", {{"token", stored()->sessionToken.toStdString()}});

  QorctlRun run = qorctl({"switch-key", QString::fromStdString(second["access_key_id"])});
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  std::vector<std::string> stages;
  for (const json& l : run.lines) {
    if (l.contains("stage")) stages.push_back(l["stage"]);
  }
  EXPECT_EQ(stages, (std::vector<std::string>{"switching", "preparing"}));
  EXPECT_EQ(run.lines.back()["switched"], true);
  EXPECT_EQ(stored()->accessKeyId, QString::fromStdString(second["access_key_id"]));

  QorctlRun again = qorctl({"switch-key", QString::fromStdString(second["access_key_id"])});
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_EQ(again.lines.back()["switched"], false);

  EXPECT_EQ(qorctl({"switch-key", "key-nope"}).exitCode, 1);
}

TEST_F(QorctlRedeemTest, StoppingTheActivatorWaitLeavesTheSessionOnTheNewKey) {
  json first = control("/redeem/keys", {{"buyer_telegram_id", "4243"}});
  ASSERT_EQ(qorctl({"signin", "key", QString::fromStdString(first["code"])}).exitCode, 0);
  json second = control("/keys", {{"token", stored()->sessionToken.toStdString()}});
  control("/redeem/ready-delay", {{"ms", 120000}});

  test::RunningQorctl run(qorctlEnvironment(), {"switch-key", QString::fromStdString(second["access_key_id"])});
  ASSERT_FALSE(run.lineWith("stage", "preparing").isEmpty()) << run.standardError().toStdString();
  run.sendSignal(SIGINT);
  QJsonObject last = run.lineWith("cancelled");
  EXPECT_EQ(run.exitCode(), 22);
  EXPECT_TRUE(last.value("switched").toBool());
  EXPECT_EQ(last.value("key").toString().toStdString(), second["access_key_id"].get<std::string>());
  ASSERT_TRUE(stored());
  EXPECT_EQ(stored()->accessKeyId, QString::fromStdString(second["access_key_id"]));
  EXPECT_EQ(validation(), "ok");
}

// A stop that comes while the request moving the session to a key is out must not drop
// its answer: the service has moved the device already, so the flow stores the answer
// first and stops at the wait that follows.
TEST_F(QorctlRedeemTest, AStopWhileTheSessionIsBeingMovedTakesEffectOnceItIsStored) {
  json first = control("/redeem/keys", {{"buyer_telegram_id", "4244"}});
  ASSERT_EQ(qorctl({"signin", "key", QString::fromStdString(first["code"])}).exitCode, 0);
  control("/redeem/ready-delay", {{"ms", 120000}});

  struct Case {
    const char* name;
    const char* delayedPath;
    std::function<std::pair<QStringList, std::string>()> command;  // arguments, the key it ends on
    QString waitKey;
    QString waitValue;
  };
  const Case cases[] = {
      {"signin key", "/access-keys/redeem",
       [&] {
         json key = control("/redeem/keys", json::object());
         return std::pair{QStringList{"signin", "key", QString::fromStdString(key["code"])},
                          key["access_key_id"].get<std::string>()};
       },
       "phase", "RedeemLoading"},
      {"switch-key", "/me/session/switch-key",
       [&] {
         json key = control("/keys", {{"token", stored()->sessionToken.toStdString()}});
         return std::pair{QStringList{"switch-key", QString::fromStdString(key["access_key_id"])},
                          key["access_key_id"].get<std::string>()};
       },
       "stage", "switching"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [args, keyId] = c.command();
    control("/script", {{"path", c.delayedPath}, {"passthrough", true}, {"delay_ms", 1500}});
    test::RunningQorctl run(qorctlEnvironment(), args);
    ASSERT_FALSE(run.lineWith(c.waitKey, c.waitValue).isEmpty()) << run.standardError().toStdString();
    run.sendSignal(SIGINT);
    QJsonObject last = run.lineWith("cancelled");
    EXPECT_EQ(run.exitCode(), 22);
    EXPECT_TRUE(run.standardError().contains("stopping once"));
    EXPECT_NE(last.value("at").toString().toStdString(), "RedeemLoading");
    ASSERT_TRUE(stored());
    EXPECT_EQ(stored()->accessKeyId.toStdString(), keyId);
    EXPECT_EQ(validation(), "ok");
  }
}

TEST_F(QorctlRedeemTest, SwitchKeyWithoutAStoredSessionSaysSo) {
  QorctlRun run = qorctl({"switch-key", "key-any"});
  EXPECT_EQ(run.exitCode, 5);
  EXPECT_TRUE(run.err.contains("not signed in"));
}

}  // namespace
}  // namespace qor
