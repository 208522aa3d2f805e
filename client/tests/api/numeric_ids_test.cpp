// The service's ids as numbers: Telegram's ids are numbers, and answers carry them as
// numbers or as texts. Every model reads them in their text form, as the redeem answer
// does; a whole number never gains a fraction.
#include <gtest/gtest.h>

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include "core/api/me_models.h"

namespace qor::api {
namespace {

QJsonObject object(const char* text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

TEST(NumericIds, AreReadAsTextInEveryModelThatCarriesThem) {
  struct Case {
    const char* name;
    const char* buyer;  // "purchased_by_telegram_id" as JSON
    std::optional<QString> expected;
  };
  const Case cases[] = {
      {"a number", "123456789012", QStringLiteral("123456789012")},
      {"a text", "\"42\"", QStringLiteral("42")},
      {"null", "null", std::nullopt},
  };
  for (const Case& c : cases) {
    const QByteArray key = QByteArray(R"({"id":"k1","plan":"year","status":"active",)"
                                      R"("valid_until":"2030-01-01T00:00:00Z","bound_device_id":7,)"
                                      R"("purchased_by_telegram_id":)") +
                           c.buyer + "}";
    Result<MeAccessKey> current = parseMeAccessKey(object(key.constData()));
    ASSERT_TRUE(current) << c.name << ": " << current.error().to_string();
    EXPECT_EQ(current->purchasedByTelegramId, c.expected) << c.name;
  }

  Result<MeKey> listed = parseMeKey(object(R"({"access_key_id":"k2","plan":"year","status":"active",)"
                                           R"("valid_until":"2030-01-01T00:00:00Z","bound_device_id":9,)"
                                           R"("bound_device":{"platform":"windows","device_id":11},)"
                                           R"("activator":{"telegram_user_id":5550001}})"));
  ASSERT_TRUE(listed) << listed.error().to_string();
  ASSERT_TRUE(listed->activator);
  EXPECT_EQ(listed->activator->telegramUserId, QStringLiteral("5550001"));
}

}  // namespace
}  // namespace qor::api
