// The pure rules of the sign-in: the Telegram link forms, the short code's display, the
// provider list and its defaults.
#include <gtest/gtest.h>

#include <QtCore/QJsonDocument>

#include "core/signin/auth_providers_api.h"
#include "core/signin/telegram_auth_api.h"
#include "core/signin/telegram_launcher.h"

namespace qor::signin {
namespace {

TEST(TelegramLinkTest, PublicLinksWithOneSegmentGetTheAppForm) {
  struct Case {
    const char* link;
    const char* app;  // "" when the link opens as given
  };
  const Case cases[] = {
      {"https://t.me/qorvpnofficialbot?start=login_abc", "tg://resolve?domain=qorvpnofficialbot&start=login_abc"},
      {"https://T.ME/somebot", "tg://resolve?domain=somebot"},
      {"https://telegram.me/somebot/", "tg://resolve?domain=somebot"},
      {"https://telegram.dog/somebot?start=x&ref=y", "tg://resolve?domain=somebot&start=x&ref=y"},
      {"https://t.me/joinchat/abc", ""},
      {"https://t.me/", ""},
      {"https://example.com/somebot", ""},
      {"tg://resolve?domain=somebot", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.link);
    auto app = telegramAppLink(QUrl(QString::fromLatin1(k.link)));
    if (*k.app == '\0') {
      EXPECT_FALSE(app);
      continue;
    }
    ASSERT_TRUE(app);
    EXPECT_EQ(app->toString().toStdString(), k.app);
  }
}

class ScriptedOpener final : public UrlOpener {
 public:
  bool canOpen(const QUrl&) override { return tgRegistered; }
  bool open(const QUrl& url) override {
    opened.push_back(url.toString().toStdString());
    return url.scheme() == "tg" ? tgOpens : webOpens;
  }
  bool tgRegistered = true;
  bool tgOpens = true;
  bool webOpens = true;
  std::vector<std::string> opened;
};

TEST(TelegramLinkTest, TheLauncherFallsBackToTheGivenLinkAndNeverFails) {
  const QString link = QStringLiteral("https://t.me/bot?start=1");
  ScriptedOpener app;
  EXPECT_TRUE(launchTelegram(app, link));
  EXPECT_EQ(app.opened, (std::vector<std::string>{"tg://resolve?domain=bot&start=1"}));

  ScriptedOpener noApp;
  noApp.tgRegistered = false;
  EXPECT_TRUE(launchTelegram(noApp, link));
  EXPECT_EQ(noApp.opened, (std::vector<std::string>{"https://t.me/bot?start=1"}));

  ScriptedOpener appRefuses;
  appRefuses.tgOpens = false;
  EXPECT_TRUE(launchTelegram(appRefuses, link));
  EXPECT_EQ(appRefuses.opened.size(), 2u);

  ScriptedOpener nothing;
  nothing.tgOpens = nothing.webOpens = false;
  EXPECT_FALSE(launchTelegram(nothing, link));
}

TEST(TelegramLoginSessionTest, TheShortCodeIsSplitFromSixCharactersOn) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {"ABCDE", "ABCDE"}, {"ABCDEF", "ABC-DEF"}, {"ABCDEFGH", "ABC-DEFGH"}};
  for (const auto& [code, shown] : cases) {
    TgLoginSession s;
    s.shortCode = QString::fromLatin1(code);
    EXPECT_EQ(s.formattedShortCode().toStdString(), shown);
  }
}

TEST(AuthProvidersTest, MissingFieldsKeepTheirDefaultsAndTheOrderIsFixed) {
  auto parse = [](const char* body) {
    return parseAuthProviders(QJsonDocument::fromJson(QByteArray(body)).object());
  };
  EXPECT_EQ(parse("{}"), (AuthProviders{true, false, false}));
  EXPECT_EQ(parse(R"({"google": true, "telegram": "yes"})"), (AuthProviders{true, true, false}));
  EXPECT_EQ(availableProviders(parse(R"({"apple": true, "telegram": false, "google": true})")),
            (QList<LoginProvider>{LoginProvider::google, LoginProvider::apple}));
  EXPECT_TRUE(availableProviders(AuthProviders{false, false, false}).isEmpty());
}

}  // namespace
}  // namespace qor::signin
