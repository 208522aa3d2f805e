#include <gtest/gtest.h>

#include "features/profile/logic/profile_texts.h"
#include "features/profile/logic/russian_plural.h"

namespace qor::profile {
namespace {

using namespace api;
using access::AccessBindingStatus;

// Noon UTC, so a date printed in local time is the same day in any usual time zone.
const QDateTime kNow(QDate(2026, 6, 15), QTime(12, 0), Qt::UTC);
constexpr qint64 kM = 60;
constexpr qint64 kH = 60 * kM;
constexpr qint64 kD = 24 * kH;

QString u(const char* text) { return QString::fromUtf8(text); }

struct PluralCase {
  qint64 n;
  const char* keys;
  const char* days;
};

class Plural : public testing::TestWithParam<PluralCase> {};

TEST_P(Plural, KeysAndDays) {
  EXPECT_EQ(keysWord(GetParam().n), u(GetParam().keys));
  EXPECT_EQ(dayCount(GetParam().n), u(GetParam().days));
}

INSTANTIATE_TEST_SUITE_P(Table, Plural,
                         testing::Values(PluralCase{1, "ключ", "1 день"}, PluralCase{2, "ключа", "2 дня"},
                                         PluralCase{5, "ключей", "5 дней"}, PluralCase{11, "ключей", "11 дней"},
                                         PluralCase{12, "ключей", "12 дней"}, PluralCase{14, "ключей", "14 дней"},
                                         PluralCase{21, "ключ", "21 день"}, PluralCase{22, "ключа", "22 дня"},
                                         PluralCase{0, "ключей", "0 дней"}, PluralCase{104, "ключа", "104 дня"},
                                         PluralCase{111, "ключей", "111 дней"}));

TEST(TelegramCard, SubtitleByLinkedKeys) {
  EXPECT_EQ(telegramCardSubtitle(std::nullopt), u("Ключи восстановятся автоматически при переустановке"));
  EXPECT_EQ(telegramCardSubtitle(0), u("Ключи восстановятся автоматически"));
  EXPECT_EQ(telegramCardSubtitle(1), u("Привязано 1 ключ · восстановятся при переустановке"));
  EXPECT_EQ(telegramCardSubtitle(12), u("Привязано 12 ключей · восстановятся при переустановке"));
  EXPECT_EQ(telegramCardSubtitle(22), u("Привязано 22 ключа · восстановятся при переустановке"));
  EXPECT_EQ(telegramCardTitle(u("ivan"), u("42")), u("@ivan"));
  EXPECT_EQ(telegramCardTitle({}, u("42")), u("TG ID 42"));
}

struct SeenCase {
  const char* name;
  std::optional<qint64> secondsAgo;  // none: never seen
  const char* session;
  const char* device;
};

class LastSeen : public testing::TestWithParam<SeenCase> {};

TEST_P(LastSeen, SessionRowAndKeyTileDevice) {
  const SeenCase& c = GetParam();
  std::optional<QDateTime> seen;
  if (c.secondsAgo) seen = kNow.addSecs(-*c.secondsAgo);
  EXPECT_EQ(sessionSubtitle(u("windows"), seen, kNow), u("Windows · ") + u(c.session));
  EXPECT_EQ(deviceLastSeen(seen, kNow), u(c.device));
}

INSTANTIATE_TEST_SUITE_P(
    Table, LastSeen,
    testing::Values(SeenCase{"Never", std::nullopt, "ни разу не подключалось", ""},
                    SeenCase{"ClockAhead", -30, "был онлайн только что", "онлайн"},
                    SeenCase{"JustNow", 59, "был онлайн только что", "онлайн"},
                    SeenCase{"OneMinute", kM, "был онлайн 1 мин назад", "онлайн"},
                    SeenCase{"TwoMinutes", 2 * kM, "был онлайн 2 мин назад", "был 2м назад"},
                    SeenCase{"AlmostAnHour", kH - 1, "был онлайн 59 мин назад", "был 59м назад"},
                    SeenCase{"Hours", 5 * kH + 59 * kM, "был онлайн 5 ч назад", "был 5ч назад"},
                    SeenCase{"Days", 3 * kD + 23 * kH, "был онлайн 3 дн назад", "был 3д назад"},
                    SeenCase{"AlmostAWeek", 7 * kD - 1, "был онлайн 6 дн назад", "был 6д назад"},
                    SeenCase{"EightDaysGivesTheDate", 8 * kD, "был онлайн 07.06", "был 8д назад"},
                    SeenCase{"MonthAgo", 30 * kD, "был онлайн 16.05", ""}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(SessionTitle, NameElseByPlatform) {
  EXPECT_EQ(sessionTitle(u("Рабочий ноут"), u("windows")), u("Рабочий ноут"));
  EXPECT_EQ(sessionTitle({}, u("ios")), u("iPhone / iPad"));
  EXPECT_EQ(sessionTitle({}, u("macos")), u("Mac"));
  EXPECT_EQ(sessionTitle({}, u("android")), u("Android"));
  EXPECT_EQ(sessionTitle({}, u("linux")), u("linux"));
  EXPECT_EQ(platformLabel(u("macos")), u("macOS"));
  EXPECT_EQ(platformLabel(u("ios")), u("iOS"));
}

struct TileTermCase {
  const char* name;
  qint64 secondsAhead;
  const char* status;
  const char* term;
};

class LinkedKeyTerm : public testing::TestWithParam<TileTermCase> {};

TEST_P(LinkedKeyTerm, WordsTheTerm) {
  const TileTermCase& c = GetParam();
  EXPECT_EQ(linkedKeyTerm(kNow.addSecs(c.secondsAhead), u(c.status), kNow), u(c.term));
}

INSTANTIATE_TEST_SUITE_P(
    Table, LinkedKeyTerm,
    testing::Values(TileTermCase{"Revoked", 10 * kD, "revoked", "отозван"},
                    TileTermCase{"ExpiredThreeDaysAgo", -3 * kD, "expired", "истёк 3 дня назад"},
                    TileTermCase{"ExpiredTwentyOneDaysAgo", -21 * kD - kH, "expired", "истёк 21 день назад"},
                    TileTermCase{"ExpiredEarlierToday", -23 * kH, "active", "истёк сегодня"},
                    TileTermCase{"ThirtyMinutesLeft", 30 * kM, "active", "истекает менее чем через час"},
                    TileTermCase{"HoursLeft", 5 * kH + 30 * kM, "active", "осталось 5 ч"},
                    TileTermCase{"OneDayLeft", kD, "active", "осталось 1 день"},
                    TileTermCase{"TwelveDaysLeft", 12 * kD + 3 * kH, "active", "осталось 12 дней"}),
    [](const auto& row) { return std::string(row.param.name); });

struct ErrorCase {
  const char* name;
  MeApiError error;
  const char* title;
  const char* text;
  const char* sessions;
  const char* linkedKeys;
};

class MeErrorTexts : public testing::TestWithParam<ErrorCase> {};

TEST_P(MeErrorTexts, ProfileSessionsAndKeys) {
  const ErrorCase& c = GetParam();
  const ErrorView view = profileErrorView(c.error);
  EXPECT_EQ(view.title, u(c.title));
  EXPECT_EQ(view.text, u(c.text));
  EXPECT_EQ(sessionsErrorText(c.error), u(c.sessions));
  EXPECT_EQ(linkedKeysErrorText(c.error), u(c.linkedKeys));
}

constexpr const char* kBuy = "Купите новый ключ в Telegram-боте.";
constexpr const char* kPreparing =
    "Создаём маршрут к шлюзу — это занимает несколько секунд. Нажмите «Повторить».";
constexpr const char* kSessionsFailed = "Не удалось загрузить устройства.";

INSTANTIATE_TEST_SUITE_P(
    Table, MeErrorTexts,
    testing::Values(
        ErrorCase{"Unauthorized", MeUnauthorizedError{}, "Сессия истекла",
                  "Введите ключ ещё раз, чтобы пересоздать доступ.", "Сессия истекла. Введите ключ заново.",
                  "Сессия истекла — войдите заново."},
        ErrorCase{"GoneRevoked", MeGoneError{"revoked"}, "Ключ отозван", kBuy, "Ключ больше не действует.",
                  "Ключ больше не действует."},
        ErrorCase{"GoneExpired", MeGoneError{"expired"}, "Срок ключа истёк", kBuy, "Ключ больше не действует.",
                  "Ключ больше не действует."},
        ErrorCase{"ForbiddenNoActiveCredential", MeForbiddenError{"no_active_credential"}, "Готовим доступ",
                  kPreparing, kSessionsFailed, "Доступ запрещён."},
        ErrorCase{"ForbiddenNoAssignment", MeForbiddenError{"no_assignment"}, "Готовим доступ", kPreparing,
                  kSessionsFailed, "Доступ запрещён."},
        ErrorCase{"ForbiddenOther", MeForbiddenError{"forbidden"}, "Доступ запрещён",
                  "Возможно, ключ привязан к другому устройству.", kSessionsFailed, "Доступ запрещён."},
        ErrorCase{"BadRequest", MeBadRequestError{"invalid_request"}, "Некорректный запрос",
                  "Обновите приложение или попробуйте ещё раз.", kSessionsFailed, "Некорректный запрос."},
        ErrorCase{"Network", MeNetworkError{}, "Нет связи", "Проверьте интернет и повторите попытку.",
                  "Нет связи. Потяните, чтобы обновить.", "Нет связи с сервером."},
        ErrorCase{"Server", MeServerError{}, "Что-то пошло не так",
                  "Сервер вернул ошибку. Если повторится — напишите в поддержку.", kSessionsFailed,
                  "Не удалось загрузить список ключей."},
        ErrorCase{"ServiceUnavailable", MeServiceUnavailableError{"service_unavailable"}, "Сервер занят",
                  "Попробуйте через минуту — мы готовим маршрут к шлюзу.", kSessionsFailed,
                  "Сервер занят, попробуйте позже."}),
    [](const auto& row) { return std::string(row.param.name); });

struct BindingCase {
  AccessBindingStatus status;
  const char* chip;
  const char* termLabel;
};

class AccessSummary : public testing::TestWithParam<BindingCase> {};

TEST_P(AccessSummary, ChipAndDateRowLabel) {
  EXPECT_EQ(bindingStatusChip(GetParam().status), u(GetParam().chip));
  EXPECT_EQ(termRowLabel(GetParam().status), u(GetParam().termLabel));
}

INSTANTIATE_TEST_SUITE_P(Table, AccessSummary,
                         testing::Values(BindingCase{AccessBindingStatus::unbound, "Не привязан", "Действует до"},
                                         BindingCase{AccessBindingStatus::validating, "Проверяем…", "Действует до"},
                                         BindingCase{AccessBindingStatus::inactive, "Неактивен", "Неактивен"},
                                         BindingCase{AccessBindingStatus::expired, "Истёк", "Истёк"},
                                         BindingCase{AccessBindingStatus::revoked, "Отозван", "Отозван"},
                                         BindingCase{AccessBindingStatus::active, "Активен", "Действует до"}));

TEST(AccessSummary, PlanAndDateRows) {
  EXPECT_EQ(summaryPlan(std::nullopt), u("—"));
  EXPECT_EQ(summaryPlan(u("yearly")), u("Год"));
  EXPECT_EQ(summaryPlan(u("lifetime")), u("lifetime"));
  EXPECT_EQ(validUntilDate(std::nullopt), u("—"));
  EXPECT_EQ(validUntilDate(kNow), u("15.06.2026"));
}

TEST(KeyTile, TitlePillAndActivator) {
  EXPECT_EQ(keyTileTitle(std::nullopt, u("key-0123456789")), u("Ключ 456789"));
  EXPECT_EQ(keyTileTitle(u("QOR-AAAA-BBBB-CCCC"), u("key-0123456789")), u("QOR-AAAA-BBBB-CCCC"));
  EXPECT_EQ(keyStatusPill(true, u("expired")), u("Текущий"));
  EXPECT_EQ(keyStatusPill(false, u("active")), u("Активен"));
  EXPECT_EQ(keyStatusPill(false, u("expired")), u("Истёк"));
  EXPECT_EQ(keyStatusPill(false, u("revoked")), u("Отозван"));
  EXPECT_EQ(keyStatusPill(false, u("inactive")), u("—"));
  EXPECT_EQ(activatorText(u("ivan"), u("Иван"), u("42")), u("Активирован: @ivan"));
  EXPECT_EQ(activatorText({}, u("Иван"), u("42")), u("Активирован: Иван"));
  EXPECT_EQ(activatorText({}, {}, u("42")), u("Активирован: TG 42"));
}

}  // namespace
}  // namespace qor::profile
