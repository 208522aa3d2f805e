// The OAuth wait against the stand-in service: the poll token, storing a minted session
// on either plane, how each poll answer ends (or does not end) the wait, the deadline,
// and that the end happens once.
#include "signin_fixture.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QUrlQuery>

namespace qor::signin::test {
namespace {

using storage::TokenPlane;

class OAuthLoginTest : public SigninFixture {
 protected:
  void SetUp() override {
    SigninFixture::SetUp();
    OAuthLoginDeps deps = root_->oauthLoginDeps();
    deps.refreshAccountState = [this]() -> async::Task<void> {
      ++accountRefreshes_;
      co_return;
    };
    controller_ = std::make_unique<OAuthLoginController>(std::move(deps));
  }
  std::unique_ptr<OAuthLoginWait> makeWait(const QString& provider = QStringLiteral("google"),
                                           std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
    OAuthWaitOptions options;
    options.pollEvery = std::chrono::milliseconds(30);
    options.deadline = deadline;
    options.opener = opener_;
    options.now = [this] { return now(); };
    return std::make_unique<OAuthLoginWait>(root_->oauthWaitDeps(), *controller_, provider, std::move(options));
  }
  // The person signs in on the page the browser opened.
  void mintOnOpen(json extra = json::object()) {
    opener_->onOpen = [this, extra](const QUrl& url) {
      json body = extra;
      body["poll_token"] = text(QUrlQuery(url).queryItemValue("pt"));
      control("/oauth/mint", body);
    };
  }
  bool ended(const OAuthLoginWait& w) { return waitUntil([&] { return w.result().has_value(); }); }
  static std::string outcome(const OAuthLoginWait& w) {
    if (!w.result()) return "running";
    return text(oauthLoginResultName(w.result()->kind)) + " " + text(w.result()->message);
  }

  std::unique_ptr<OAuthLoginController> controller_;
};

TEST_F(OAuthLoginTest, ThePollTokenIs24RandomBytesInUnpaddedBase64url) {
  const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9_-]{32}$"));
  std::set<QString> seen;
  for (int i = 0; i < 20; ++i) {
    Result<QString> token = newOAuthPollToken();
    ASSERT_TRUE(token);
    EXPECT_TRUE(shape.match(*token).hasMatch()) << text(*token);
    seen.insert(*token);
  }
  EXPECT_EQ(seen.size(), 20u);
  EXPECT_EQ(oauthStartUrl(QUrl("http://api.example//"), "apple", "abc").toString(),
            "http://api.example/auth/oauth/apple/start?pt=abc");
}

TEST_F(OAuthLoginTest, AMintedSessionIsStoredOnTheLegacyPlaneThenMoved) {
  mintOnOpen({{"email", "ada@example.com"}, {"with_key", true}});
  auto w = makeWait();
  w->begin();
  ASSERT_TRUE(ended(*w));
  ASSERT_EQ(w->result()->kind, OAuthLoginResult::Kind::ok) << outcome(*w);
  ASSERT_EQ(opener_->opened.size(), 1u);
  EXPECT_EQ(opener_->opened[0], oauthStartUrl(root_->apiBaseUrl(), "google", w->pollToken()));

  auto s = stored();
  ASSERT_TRUE(s);
  EXPECT_EQ(text(s->accessCode), "OAUTH_LOGIN");
  EXPECT_FALSE(s->accessKeyId.isEmpty());
  EXPECT_EQ(text(s->accountProvider.value_or("")), "google");
  EXPECT_EQ(text(s->accountEmail.value_or("")), "ada@example.com");
  EXPECT_TRUE(s->userId);
  EXPECT_EQ(s->tokenPlane, TokenPlane::device);
  EXPECT_EQ(snapshot(), s);
  EXPECT_EQ(accountRefreshes_, 1);
}

TEST_F(OAuthLoginTest, OnTheDevicePlaneTheMintedSessionBecomesTheAccount) {
  signInOnDevicePlane();
  const auto before = *snapshot();
  mintOnOpen({{"email", "grace@example.com"}});
  auto w = makeWait(QStringLiteral("apple"));
  w->begin();
  ASSERT_TRUE(ended(*w));
  ASSERT_EQ(w->result()->kind, OAuthLoginResult::Kind::ok) << outcome(*w);
  auto s = stored();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->sessionToken, before.sessionToken);
  EXPECT_NE(s->accountToken, before.accountToken);
  EXPECT_EQ(text(s->accountProvider.value_or("")), "apple");
  EXPECT_EQ(text(s->accountEmail.value_or("")), "grace@example.com");
  EXPECT_EQ(s->tokenPlane, TokenPlane::device);
}

TEST_F(OAuthLoginTest, EachPollAnswerEndsTheWaitAsItShould) {
  struct Case {
    const char* name;
    std::vector<json> answers;
    OAuthLoginResult::Kind kind;
    const char* message;
  };
  const Case cases[] = {
      {"eight 429s in a row", {{{"status", 429}, {"times", 8}}}, OAuthLoginResult::Kind::failed, "Нет связи с сервером"},
      {"seven 429s, pending, seven more, then the minted session",
       {{{"status", 429}, {"times", 7}}, {{"status", 200}, {"body", {{"status", "pending"}}}},
        {{"status", 429}, {"times", 7}}},
       OAuthLoginResult::Kind::ok, ""},
      {"503", {{{"status", 503}}}, OAuthLoginResult::Kind::failed, "Этот способ входа временно отключён"},
      {"500", {{{"status", 500}}}, OAuthLoginResult::Kind::failed, "Ошибка сервера, попробуйте позже"},
      {"status error", {{{"status", 200}, {"body", {{"status", "error"}}}}}, OAuthLoginResult::Kind::failed,
       "Токен отклонён, попробуйте ещё раз"},
      {"ready without a session", {{{"status", 200}, {"body", {{"status", "ready"}}}}}, OAuthLoginResult::Kind::failed,
       "Ошибка сервера, попробуйте позже"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    httpCallDeleteScripts();
    for (const json& answer : k.answers) script("/auth/oauth/poll", answer);
    mintOnOpen();
    auto w = makeWait();
    w->begin();
    ASSERT_TRUE(ended(*w));
    EXPECT_EQ(w->result()->kind, k.kind) << outcome(*w);
    EXPECT_EQ(text(w->result()->message), k.message);
  }
}

TEST_F(OAuthLoginTest, TheWaitEndsAtItsDeadline) {
  auto w = makeWait(QStringLiteral("google"), std::chrono::seconds(180));
  w->begin();
  ASSERT_TRUE(waitUntil([&] { return calls("/auth/oauth/poll") >= 2; }));
  clockShift_ = 181;
  ASSERT_TRUE(ended(*w));
  EXPECT_EQ(text(w->result()->message), "Вход не завершён — попробуйте ещё раз");
}

TEST_F(OAuthLoginTest, AnAnswerThatArrivesAfterTheEndChangesNothing) {
  mintOnOpen();
  script("/auth/oauth/poll", {{"passthrough", true}, {"delay_ms", 400}});
  auto w = makeWait();
  w->begin();
  ASSERT_TRUE(waitUntil([&] { return calls("/auth/oauth/poll") >= 1; }));
  w->cancel();
  ASSERT_EQ(w->result()->kind, OAuthLoginResult::Kind::cancelled);
  w->cancel();
  settle(700);
  EXPECT_EQ(w->result()->kind, OAuthLoginResult::Kind::cancelled);
  EXPECT_FALSE(stored());
  EXPECT_FALSE(snapshot());
  EXPECT_EQ(calls("/auth/oauth/poll"), 1);
}

TEST_F(OAuthLoginTest, WithoutABrowserTheWaitEndsAtOnce) {
  opener_->openAnswer = false;
  auto w = makeWait();
  w->begin();
  ASSERT_TRUE(ended(*w));
  EXPECT_EQ(text(w->result()->message), "Не удалось открыть браузер");
  EXPECT_EQ(calls("/auth/oauth/poll"), 0);
}

}  // namespace
}  // namespace qor::signin::test
