#include "core/api/api_config.h"
#include "core/api/env.h"

#include <gtest/gtest.h>

#include "scoped_env.h"

namespace qor::api {
namespace {
using test_support::ScopedEnv;

TEST(ApiConfig, TheCommandLineWinsOverTheEnvironmentWhichWinsOverTheDefault) {
  ScopedEnv env(kApiBaseUrlEnv, "http://127.0.0.1:9000");
  struct Case {
    QStringList args;
    const char* expected;
  } cases[] = {
      {{"qor_client", "--api-base-url=http://127.0.0.1:8000"}, "http://127.0.0.1:8000"},
      {{"qor_client", "--api-base-url", "http://[::1]:8001"}, "http://[::1]:8001"},
      {{"qor_client", "--api-base-url=not a url"}, "http://127.0.0.1:9000"},
      {{"qor_client", "--api-base-url=ftp://example.com"}, "http://127.0.0.1:9000"},
      {{"qor_client"}, "http://127.0.0.1:9000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(chooseApiBaseUrl(c.args).toString().toStdString(), c.expected) << c.args.join(' ').toStdString();
  }
}

TEST(ApiConfig, WithoutOverridesItIsTheProductionService) {
  ScopedEnv env(kApiBaseUrlEnv, std::nullopt);
  EXPECT_EQ(chooseApiBaseUrl({"qor_client"}).toString(), "https://api.qor-vpn.com");
}

TEST(Env, TelegramLinksOpenTheBotWithTheirPayload) {
  EXPECT_EQ(Env::telegramBotLink("abc123"), "https://t.me/qorvpnofficialbot?start=abc123");
  EXPECT_EQ(Env::telegramBotBuyUrl(), "https://t.me/qorvpnofficialbot?start=buy");
  EXPECT_EQ(Env::telegramBotLink("a&b"), "https://t.me/qorvpnofficialbot?start=a%26b");
}

}  // namespace
}  // namespace qor::api
