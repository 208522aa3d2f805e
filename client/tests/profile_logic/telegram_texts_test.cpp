#include <gtest/gtest.h>

#include "features/access/logic/telegram_texts.h"

namespace qor::sheets {
namespace {

QString u(const char* text) { return QString::fromUtf8(text); }

struct FailureCase {
  const char* reason;
  const char* title;
};

class TgFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(TgFailure, TitleByReason) { EXPECT_EQ(tgFailureText(u(GetParam().reason)).title, u(GetParam().title)); }

INSTANTIATE_TEST_SUITE_P(Table, TgFailure,
                         testing::Values(FailureCase{"expired", "Код просрочен"},
                                         FailureCase{"consumed", "Код уже использован"},
                                         FailureCase{"no_active_key", "Нет активного ключа"},
                                         FailureCase{"cancelled", "Отменено"},
                                         FailureCase{"enroll_failed", "Не удалось привязать устройство"},
                                         FailureCase{"v2_unavailable", "Не удалось подготовить вход"},
                                         FailureCase{"persist_failed", "Не удалось сохранить сессию"},
                                         FailureCase{"network", "Нет связи с сервером"},
                                         FailureCase{"server", "Сервер недоступен"},
                                         FailureCase{"teapot", "Что-то пошло не так"},
                                         FailureCase{"", "Что-то пошло не так"}));

TEST(TgFailure, TextsOfTheEdgeRows) {
  EXPECT_EQ(tgFailureText(u("cancelled")).text, u("Вход через Telegram отменён."));
  EXPECT_EQ(tgFailureText(u("teapot")).text, u("Попробуйте ещё раз или войдите ключом вручную."));
}

TEST(TgWaiting, LateNoteFromTheSixtiethSecond) {
  EXPECT_EQ(tgWaitingLine(7), u("Ждём подтверждения · 7s"));
  EXPECT_TRUE(tgLateNote(59).isEmpty());
  EXPECT_EQ(tgLateNote(60), u("Бот должен был ответить ✅ Готово. Если ответил — отмените и откройте sheet заново."));
  EXPECT_FALSE(tgLateNote(61).isEmpty());
}

TEST(ActivationLines, NameTheGatewayOnceKnown) {
  api::ProfileReady alive;
  alive.agentAlive = true;
  alive.gatewayName = QStringLiteral("msk-1");
  api::ProfileReady connecting = alive;
  connecting.agentAlive = false;
  EXPECT_EQ(activationHint(3, std::nullopt), u("Готовим доступ… · 3s"));
  EXPECT_EQ(activationHint(4, alive), u("Активируем доступ через msk-1… · 4s"));
  EXPECT_EQ(activationHint(5, connecting), u("Подключаемся к шлюзу msk-1… · 5s"));
  EXPECT_EQ(tgActivatingLine(6, std::nullopt), u("Активируем доступ… 6s"));
  EXPECT_EQ(tgActivatingLine(7, connecting), u("Активируем доступ через msk-1… 7s"));
}

TEST(ShortCode, CopiedWithoutDashes) { EXPECT_EQ(copyableShortCode(u("AB12-CD34")), u("AB12CD34")); }

}  // namespace
}  // namespace qor::sheets
