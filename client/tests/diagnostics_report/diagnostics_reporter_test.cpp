// The diagnostics reporter against the stand-in API service: the upload is real HTTP,
// and the service's request log shows exactly what left the machine. The service is
// told to accept "/me/diagnostics" through a scripted answer.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>

#include "api_fixture.h"
#include "scoped_env.h"
#include "core/diagnostics/diagnostics_reporter.h"

namespace qor::client {
namespace {

using api::test::ApiFixture;
using nlohmann::json;

// Answers fixed backend, state and transport names. Its engine log holds 100 numbered lines and
// then one line carrying a key-like token, so the connect-failure test can check both how the
// engine tail is cut and how it is redacted. `asked` records how many lines the reporter
// requested.
class FakeVpnContext final : public DiagnosticsVpnContext {
 public:
  std::optional<QString> backendName() override { return QStringLiteral("qorAgent"); }
  std::optional<QString> connectStateName() override { return QStringLiteral("VpnConnecting"); }
  std::optional<QString> transportName() override { return QStringLiteral("reality"); }
  // Returns all 101 lines whatever `lines` says, so any cut to the newest lines seen in the body
  // must come from the reporter itself.
  async::Task<QStringList> singboxLogTail(int lines) override {
    asked = lines;
    QStringList out;
    for (int i = 1; i <= 100; ++i) out.append(QStringLiteral("engine line %1").arg(i));
    out.append(QStringLiteral("outbound key qor-abcd-efgh-ijkl rejected"));
    co_return out;
  }
  int asked = 0;
};

// Builds reporters over the fixture's root objects with a fake agent log, a clock the test sets
// and a private NetworkLog. It then reads back only what reached "/me/diagnostics" from the
// service's request log.
class DiagnosticsReporterTest : public ApiFixture {
 protected:
  void SetUp() override {
    ApiFixture::SetUp();
    if (HasFatalFailure()) return;
    // Answers 200 with {"ok":true} for up to 100 uploads, so every report in a test is accepted.
    // The rejection test deletes this script and puts a 500 in its place.
    control("/script", {{"path", "/me/diagnostics"}, {"status", 200}, {"body", {{"ok", true}}}, {"times", 100}});
  }

  // `vpn` defaults to null. With no VPN context the report has no vpn_backend key, as the
  // no-session test expects.
  std::unique_ptr<DiagnosticsReporter> makeReporter(std::shared_ptr<DiagnosticsVpnContext> vpn = nullptr) {
    DiagnosticsSources sources;
    sources.sessionStore = root_->sharedSessionStore();
    sources.meApi = root_->meApi();
    sources.serverClock = root_->serverClock();
    sources.vpn = std::move(vpn);
    // Records the requested count and returns two JSON lines. One holds a token=value pair and one
    // the home path, so both scrubbing rules meet the agent log.
    sources.agentLogTail = [this](int lines) -> Result<QStringList> {
      agentLinesAsked_ = lines;
      return QStringList{QStringLiteral(R"({"level":"INFO","message":"connect: token=agent-secret-1"})"),
                         QStringLiteral(R"({"level":"WARN","message":"config at /home/alice.smith/x"})")};
    };
    sources.log = &log_;
    // These tell the scrubber what to hide. The home folder becomes "~", as in the expected
    // "~/qor/main" stack. The user name must appear nowhere in the sent body.
    sources.paths.homeFolders = {QStringLiteral("/home/alice.smith")};
    sources.paths.userName = QStringLiteral("alice.smith");
    // The clock is read through now_, so a test moves time by changing now_ between reports. The
    // starting value comes back as client_ts_unix.
    sources.now = [this] { return now_; };
    // Posts to the service's base URL. It takes the session store for the bearer header and the
    // device fingerprint, and the tests read both back from the request log.
    auto api = std::make_shared<DiagnosticsApi>(QUrl(QString::fromStdString(service_.url(""))),
                                                root_->sharedSessionStore(),
                                                root_->deviceFingerprint());
    return std::make_unique<DiagnosticsReporter>(std::move(sources), std::move(api));
  }

  // Reports and waits for the upload to end; false when no upload started (dropped).
  bool reportAndWait(DiagnosticsReporter& reporter, DiagnosticKind kind, const QString& detail,
                     std::optional<QString> stack = std::nullopt, bool* delivered = nullptr) {
    QEventLoop loop;
    bool ended = false;
    auto connection = QObject::connect(&reporter, &DiagnosticsReporter::finished, [&](bool ok) {
      ended = true;
      if (delivered) *delivered = ok;
      loop.quit();
    });
    reporter.report(kind, detail, stack);
    // report() returns at once; busy() shows whether an upload began. If none began (dropped), the
    // loop is not run, and `ended` stays false unless finished was already emitted. The 15 s timer
    // caps the wait if finished never arrives.
    if (reporter.busy()) {
      QTimer::singleShot(15000, &loop, &QEventLoop::quit);
      loop.exec();
    }
    // The lambda captures this call's locals by reference, so it must not stay connected once they
    // are gone.
    QObject::disconnect(connection);
    return ended;
  }

  // Keeps only the requests to "/me/diagnostics", in arrival order. Sizes then count uploads, not
  // the sign-in or key requests.
  std::vector<json> uploads() {
    std::vector<json> out;
    const json log = requestLog();
    for (const json& r : log["requests"]) {
      if (r["path"] == "/me/diagnostics") out.push_back(r);
    }
    return out;
  }

  NetworkLog log_;
  QDateTime now_ = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
  int agentLinesAsked_ = 0;
};

TEST_F(DiagnosticsReporterTest, AConnectFailureSendsTheWholeDocumentScrubbed) {
  json session = signIn();
  const std::string token = session["session_token"];
  for (int i = 1; i <= 70; ++i) log_.info(QStringLiteral("me-api"), QStringLiteral("line %1").arg(i));
  log_.info(QStringLiteral("me-api"), QStringLiteral("→ GET /me/keys Authorization: Bearer ") + QString::fromStdString(token));
  // 120 repeats of "word " add 600 characters, pushing the line past the 500-character cut checked
  // below.
  log_.error(QStringLiteral("vpn"), QStringLiteral("profile cache /home/alice.smith/.cache/qor: ") +
                                           QStringLiteral("word ").repeated(120));
  // Any device-plane answer measures the clock skew.
  async::waitFor(me().getKeys());
  auto vpn = std::make_shared<FakeVpnContext>();
  auto reporter = makeReporter(vpn);

  bool delivered = false;
  // The detail carries the raw session token and the stack carries the home path. The expected
  // message and stack show these as "[REDACTED]" and "~".
  ASSERT_TRUE(reportAndWait(*reporter, DiagnosticKind::connectFailed,
                            QStringLiteral("agent connect timed out after 30s (session ") + QString::fromStdString(token) + ")",
                            QStringLiteral("at connect()\nat /home/alice.smith/qor/main"), &delivered));
  EXPECT_TRUE(delivered);
  auto sent = uploads();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["method"], "POST");
  EXPECT_EQ(sent[0]["authorization"], "Bearer " + token);
  EXPECT_FALSE(sent[0]["fingerprint"].get<std::string>().empty());

  const std::string body = sent[0]["body"];
  const json doc = json::parse(body);
  // Plain json keeps its keys sorted, so the body is parsed again as ordered_json. That keeps the
  // keys in the order they were sent, which the expected list fixes.
  std::vector<std::string> keys;
  const auto ordered = nlohmann::ordered_json::parse(body);
  for (const auto& item : ordered.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"app_version", "platform", "vpn_backend", "error_kind", "message", "stack",
                                            "connect_state", "gateway_name", "gateway_role", "transport", "clock_skew_ms",
                                            "plume_log", "agent_log_tail", "singbox_log_tail", "session_has_token",
                                            "session_len", "client_ts_unix"}));
  EXPECT_EQ(doc["app_version"], QOR_CLIENT_VERSION);
  EXPECT_EQ(doc["vpn_backend"], "qorAgent");
  EXPECT_EQ(doc["error_kind"], "connect_failed");
  EXPECT_EQ(doc["message"], "agent connect timed out after 30s (session [REDACTED])");
  EXPECT_EQ(doc["stack"], "at connect()\nat ~/qor/main");
  EXPECT_EQ(doc["connect_state"], "VpnConnecting");
  // Gateway name and role are not set in makeReporter. The no-session test shows them missing when
  // the request is unsigned, so they come through the signed-in API.
  EXPECT_EQ(doc["gateway_name"], "Frankfurt 1");
  EXPECT_EQ(doc["gateway_role"], "primary");
  EXPECT_EQ(doc["transport"], "reality");
  // Only the type is checked. The value depends on the service's date header measured by the
  // getKeys call above.
  EXPECT_TRUE(doc["clock_skew_ms"].is_number_integer());
  ASSERT_EQ(doc["plume_log"].size(), 60u);
  EXPECT_NE(doc["plume_log"][0].get<std::string>().find("line 13"), std::string::npos);
  // The stored token goes first, whole, before the patterns could cut it into pieces.
  EXPECT_NE(doc["plume_log"][58].get<std::string>().find("GET /me/keys Authorization: Bearer [REDACTED]"),
            std::string::npos);
  EXPECT_LE(doc["plume_log"][59].get<std::string>().size(), 500u);  // cut to 500, then shortened by "~"
  EXPECT_NE(doc["plume_log"][59].get<std::string>().find("profile cache ~/.cache/qor"), std::string::npos);
  // The agent is asked for 60 lines and the engine for 80.
  EXPECT_EQ(agentLinesAsked_, 60);
  EXPECT_EQ(doc["agent_log_tail"],
            // The pattern for secret pairs takes a closing quote with it.
            "{\"level\":\"INFO\",\"message\":\"connect: [REDACTED]}\n{\"level\":\"WARN\",\"message\":\"config at ~/x\"}");
  EXPECT_EQ(vpn->asked, 80);
  const std::string engine = doc["singbox_log_tail"];
  EXPECT_EQ(engine.rfind("engine line 22\n", 0), 0u);  // the newest 80 of 101
  EXPECT_NE(engine.find("outbound key [REDACTED] rejected"), std::string::npos);
  EXPECT_EQ(doc["session_has_token"], true);
  // The body gives the token's length but never its value.
  EXPECT_EQ(doc["session_len"], static_cast<int>(token.size()));
  EXPECT_EQ(doc["client_ts_unix"], 1'800'000'000);

  // Nothing that names the user or opens the account left the machine.
  for (const std::string& secret : {token, session["refresh_token"].get<std::string>(), std::string("alice.smith"),
                                    std::string("/home/"), std::string("agent-secret-1"), std::string("qor-abcd")}) {
    // Each string is looked up in the raw body; the streamed value names the one that leaked.
    EXPECT_EQ(body.find(secret), std::string::npos) << secret;
  }
}

TEST_F(DiagnosticsReporterTest, WithoutASessionTheReportSaysSoAndCarriesNoToken) {
  auto reporter = makeReporter();
  bool delivered = false;
  // An empty detail leaves out the "message" key altogether rather than sending it empty.
  ASSERT_TRUE(reportAndWait(*reporter, DiagnosticKind::authError, QString(), std::nullopt, &delivered));
  EXPECT_TRUE(delivered);
  auto sent = uploads();
  ASSERT_EQ(sent.size(), 1u);
  // With no session the upload still goes out, with an empty authorization header.
  EXPECT_EQ(sent[0]["authorization"], "");
  const json doc = json::parse(sent[0]["body"].get<std::string>());
  EXPECT_EQ(doc["session_has_token"], false);
  EXPECT_FALSE(doc.contains("session_len"));
  EXPECT_FALSE(doc.contains("message"));
  EXPECT_FALSE(doc.contains("gateway_name"));  // the service refused the unsigned request
  EXPECT_FALSE(doc.contains("vpn_backend"));
  EXPECT_EQ(doc["error_kind"], "auth_error");
  // These three keys appear whether or not a session exists.
  for (const char* always : {"app_version", "platform", "client_ts_unix"}) EXPECT_TRUE(doc.contains(always)) << always;
}

TEST_F(DiagnosticsReporterTest, TheSameErrorIsSentOncePerThirtySecondsAndOneAtATime) {
  signIn();
  auto reporter = makeReporter();
  const QString detail = QStringLiteral("agent connect RPC error: busy");
  ASSERT_TRUE(reportAndWait(*reporter, DiagnosticKind::agentIpcError, detail));

  now_ = now_.addSecs(10);  // the same error, told with other white space: dropped
  // Within 30 s, a detail that differs only in tabs and extra, leading or trailing spaces counts
  // as the same error, so no upload starts and this returns false. The kind is part of what is
  // compared, so the connectFailed report with the same words that follows is sent.
  EXPECT_FALSE(reportAndWait(*reporter, DiagnosticKind::agentIpcError, QStringLiteral("  agent connect\tRPC  error: busy ")));
  // Another kind with the same words is another error.
  EXPECT_TRUE(reportAndWait(*reporter, DiagnosticKind::connectFailed, detail));

  // Now 10 + 21 = 31 s after the first agentIpcError, past the 30 s window, so it goes out again.
  // That makes three uploads.
  now_ = now_.addSecs(21);  // 31 s after the first
  EXPECT_TRUE(reportAndWait(*reporter, DiagnosticKind::agentIpcError, detail));
  EXPECT_EQ(uploads().size(), 3u);

  // A report that arrives while one is being sent is lost, and not remembered either.
  reporter->report(DiagnosticKind::tunnelError, QStringLiteral("first"));
  // The first upload is still in flight because nothing waited for it.
  ASSERT_TRUE(reporter->busy());
  // Sent while busy: dropped and not recorded for the duplicate check. That is why the same
  // "second" reported once the reporter is idle is uploaded.
  reporter->report(DiagnosticKind::tunnelError, QStringLiteral("second"));
  while (reporter->busy()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_TRUE(reportAndWait(*reporter, DiagnosticKind::tunnelError, QStringLiteral("second")));
  std::vector<std::string> messages;
  // value("message", "") reads an upload that lacks a message key as an empty string.
  for (const json& r : uploads()) messages.push_back(json::parse(r["body"].get<std::string>()).value("message", ""));
  EXPECT_EQ(messages, (std::vector<std::string>{"agent connect RPC error: busy", "agent connect RPC error: busy",
                                                "agent connect RPC error: busy", "first", "second"}));
}

TEST_F(DiagnosticsReporterTest, ARejectedOrUnreachableUploadIsOnlyAFalseOutcome) {
  signIn();
  auto reporter = makeReporter();
  // Refuse instead of the acceptance scripted in SetUp.
  devservice::test::httpCall("DELETE", service_.url("/_control/script"));
  // The DELETE above clears every scripted answer, including SetUp's acceptance, so only this 500
  // applies.
  control("/script", json{{"path", "/me/diagnostics"}, {"status", 500}});
  bool delivered = true;
  ASSERT_TRUE(reportAndWait(*reporter, DiagnosticKind::profileError, QStringLiteral("getProfile failed: MeServerError"),
                            std::nullopt, &delivered));
  // A refused upload ends with finished(false) and leaves the reporter idle.
  EXPECT_FALSE(delivered);
  EXPECT_FALSE(reporter->busy());

  // Nothing listens on loopback port 9. Sending an empty report there gives a false outcome, here
  // with no fingerprint.
  DiagnosticsApi unreachable(QUrl(QStringLiteral("http://127.0.0.1:9")), root_->sharedSessionStore(), nullptr);
  EXPECT_FALSE(async::waitFor(unreachable.send(DiagnosticsReport{})));
}

}  // namespace
}  // namespace qor::client

namespace qor::client {
namespace {

// The root wires its own reporter into the API client: a session the server wipes is
// reported without anyone handing in a callback.
TEST_F(DiagnosticsReporterTest, TheRootsReporterTellsTheServiceAboutAWipedSession) {
  // The root's preference and secure-storage files, and LOCALAPPDATA for the test's scope, all
  // point into this temporary folder.
  QTemporaryDir own;
  ASSERT_TRUE(own.isValid());
  test_support::ScopedEnv localAppData("LOCALAPPDATA", own.path().toStdString());
  app::AppRootOptions options;
  options.apiBaseUrl = QUrl(QString::fromStdString(service_.url("")));
  options.preferencesFile = (own.path() + "/shared_preferences.json").toStdString();
  options.secureStorageFile = (own.path() + "/secure_storage.json").toStdString();
  options.machineGuid = [] { return Result<std::string>(std::string("test-machine-id")); };
  app::AppRoot root(std::move(options));

  json session = signIn();
  // Stores the fixture's session in this root's own store, so its meApi sends signed requests.
  ASSERT_TRUE(async::waitFor(root.sessionStore().save(saved_)).ok());
  // Revokes the token's family on the service. The next signed call is refused, and the root
  // reports the wiped session by itself.
  control("/tokens/revoke-family", {{"token", session["session_token"]}});

  DiagnosticsReporter* reporter = &root.diagnosticsReporter();
  QEventLoop loop;
  QObject::connect(reporter, &DiagnosticsReporter::finished, &loop, &QEventLoop::quit);
  QTimer::singleShot(15000, &loop, &QEventLoop::quit);
  auto keys = async::waitFor(root.meApi()->getKeys());
  EXPECT_TRUE(std::holds_alternative<api::MeApiError>(keys));
  // Runs the loop only if the upload is still in flight once getKeys has returned.
  if (reporter->busy()) loop.exec();

  auto sent = uploads();
  ASSERT_EQ(sent.size(), 1u);
  const json doc = json::parse(sent[0]["body"].get<std::string>());
  EXPECT_EQ(doc["error_kind"], "auth_error");
  EXPECT_EQ(doc["message"], "session wiped: family_revoked");
  // These fields show the root's reporter has a VPN context of its own.
  EXPECT_EQ(doc["vpn_backend"], "qorAgent");
  EXPECT_EQ(doc["transport"], "reality");
  EXPECT_EQ(sent[0]["body"].get<std::string>().find(session["session_token"].get<std::string>()), std::string::npos);
}

}  // namespace
}  // namespace qor::client
