#include <gtest/gtest.h>

#include "features/access/logic/key_terms.h"
#include "features/access/logic/redeem_texts.h"
#include "features/access/logic/switch_sheet.h"

namespace qor::sheets {
namespace {

using namespace redeem;

const QDateTime kNow(QDate(2026, 6, 15), QTime(12, 0), Qt::UTC);

struct TermCase {
  const char* name;
  std::optional<qint64> secondsAhead;  // none: no date known
  const char* status;
  const char* term;
};

class KeyTermShort : public testing::TestWithParam<TermCase> {};

TEST_P(KeyTermShort, WordsTheTerm) {
  const TermCase& c = GetParam();
  std::optional<QDateTime> validUntil;
  if (c.secondsAhead) validUntil = kNow.addSecs(*c.secondsAhead);
  EXPECT_EQ(keyTermShort(validUntil, QString::fromUtf8(c.status), kNow), QString::fromUtf8(c.term));
}

constexpr qint64 kH = 3600;
constexpr qint64 kD = 24 * kH;

INSTANTIATE_TEST_SUITE_P(
    Table, KeyTermShort,
    testing::Values(TermCase{"TwoHoursAhead", 2 * kH, "active", "осталось 2ч"},
                    TermCase{"ExpiredThirtyHoursAgo", -30 * kH, "active", "истёк 1д назад"},
                    TermCase{"ExpiredTenHoursAgo", -10 * kH, "expired", "истёк 0д назад"},
                    TermCase{"RevokedWinsOverAFutureDate", 40 * kD, "revoked", "отозван"},
                    TermCase{"RevokedWinsOverThePast", -40 * kD, "revoked", "отозван"},
                    TermCase{"NoDateIsUnknown", std::nullopt, "active", "срок неизвестен"},
                    TermCase{"JustOverTenYears", 3651 * kD, "active", "срок неизвестен"},
                    TermCase{"TenYearsExactlyStillCounted", 3650 * kD, "active", "осталось 3650д"},
                    TermCase{"OneDayAhead", kD, "active", "осталось 1д"},
                    TermCase{"AlmostADay", kD - 1, "active", "осталось 23ч"},
                    TermCase{"OneHourAhead", kH, "active", "осталось 1ч"},
                    TermCase{"UnderAnHour", kH - 1, "active", "менее часа"},
                    TermCase{"Now", 0, "active", "менее часа"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(PlanLabel, KnownPlansInRussianOthersUnchanged) {
  EXPECT_EQ(planLabel(QStringLiteral("monthly")), QStringLiteral("Месяц"));
  EXPECT_EQ(planLabel(QStringLiteral("yearly")), QStringLiteral("Год"));
  EXPECT_EQ(planLabel(QStringLiteral("package")), QStringLiteral("Пакет"));
  EXPECT_EQ(planLabel(QStringLiteral("trial")), QStringLiteral("trial"));
}

struct BannerCase {
  const char* name;
  RedeemError error;
  std::optional<const char*> banner;  // none: no banner
  bool purchase;
  const char* fieldError;
};

class RedeemTexts : public testing::TestWithParam<BannerCase> {};

TEST_P(RedeemTexts, BannerAndFieldErrorPerFailure) {
  const BannerCase& c = GetParam();
  const std::optional<RedeemBanner> banner = redeemBanner(c.error);
  ASSERT_EQ(banner.has_value(), c.banner.has_value());
  if (banner) {
    EXPECT_EQ(banner->text, QString::fromUtf8(*c.banner));
    EXPECT_EQ(banner->offersPurchase, c.purchase);
  }
  EXPECT_EQ(codeFieldError(c.error), QString::fromUtf8(c.fieldError));
}

INSTANTIATE_TEST_SUITE_P(
    Table, RedeemTexts,
    testing::Values(
        BannerCase{"Server", RedeemServerError{}, "Сервис временно недоступен. Попробуйте позже.", false, ""},
        BannerCase{"RateLimitedWithRetryAfter", RedeemRateLimitedError{17},
                   "Слишком много попыток. Попробуйте через 17 сек.", false, ""},
        BannerCase{"RateLimitedWithoutRetryAfter", RedeemRateLimitedError{std::nullopt},
                   "Слишком много попыток. Попробуйте через 60 сек.", false, ""},
        BannerCase{"GoneRevoked", RedeemGoneError{RedeemGoneReason::revoked},
                   "Этот ключ был отозван. Купите новый, чтобы продолжить.", true, ""},
        BannerCase{"GoneExpired", RedeemGoneError{RedeemGoneReason::expired},
                   "Этот ключ истёк. Купите новый, чтобы продолжить.", true, ""},
        BannerCase{"AlreadyBound", RedeemAlreadyBoundError{},
                   "Этот ключ уже активирован на другом устройстве. Купите новый.", true, ""},
        BannerCase{"NotFound", RedeemNotFoundError{}, std::nullopt, false,
                   "Ключ не распознан. Проверьте формат QOR-XXXX-XXXX-XXXX."},
        BannerCase{"Format", RedeemFormatError{}, std::nullopt, false, "Формат QOR-XXXX-XXXX-XXXX."},
        BannerCase{"Timeout", RedeemTimeoutError{}, std::nullopt, false, "Соединение медленное. Попробуйте ещё раз."},
        BannerCase{"Fingerprint", RedeemFingerprintError{}, std::nullopt, false,
                   "Не удалось распознать устройство. Перезапустите приложение и попробуйте снова."}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(RedeemTexts, OnlyAFailurePhaseHasABanner) {
  EXPECT_TRUE(redeemBanner(RedeemPhase{RedeemFailure{RedeemServerError{}}}));
  EXPECT_FALSE(redeemBanner(RedeemPhase{RedeemLoading{}}));
  // The switch sheet's add-key block: its field carries no error text, and the banner
  // has none for a mistyped code, so the failure shows nothing there.
  EXPECT_FALSE(redeemBanner(RedeemPhase{RedeemFailure{RedeemFormatError{}}}));
}

// ---- Switch sheet ----

struct ChromeCase {
  const char* name;
  SwitchActivity activity;
  bool busy;
  const char* tooltip;
  const char* label;
  const char* note;
};

class SwitchChrome : public testing::TestWithParam<ChromeCase> {};

TEST_P(SwitchChrome, BusyRulesAndLabels) {
  const ChromeCase& c = GetParam();
  const SwitchSheetChrome chrome = switchSheetChrome(c.activity);
  EXPECT_EQ(chrome.busy, c.busy);
  EXPECT_EQ(chrome.closable, !c.busy);
  EXPECT_EQ(chrome.closeTooltip, QString::fromUtf8(c.tooltip));
  EXPECT_EQ(chrome.progressLabel, QString::fromUtf8(c.label));
  EXPECT_EQ(chrome.progressNote, QString::fromUtf8(c.note));
}

const QString kKey = QStringLiteral("key-b-123456");
constexpr const char* kWait = "Не закрывайте окно — это может занять до минуты.";
constexpr const char* kStillRunning =
    "Смена ключа ещё идёт — закрыть можно после завершения, иначе ключ останется прежним.";

INSTANTIATE_TEST_SUITE_P(
    Table, SwitchChrome,
    testing::Values(
        ChromeCase{"Idle", {RedeemIdle{}, {}, {}, false}, false, "Закрыть", "", ""},
        ChromeCase{"FailedRedeemIsNotBusy", {RedeemFailure{RedeemServerError{}}, {}, {}, true}, false, "Закрыть", "", ""},
        ChromeCase{"Checking", {RedeemLoading{}, {}, {}, false}, true, "Дождитесь окончания", "Проверяем код…", kWait},
        ChromeCase{"Enrolling", {RedeemEnrolling{}, {}, {}, false}, true, "Дождитесь окончания", "Активируем ключ…",
                   kWait},
        ChromeCase{"Activating", {RedeemActivating{}, {}, {}, false}, true, "Дождитесь окончания",
                   "Готовим профиль…", kWait},
        ChromeCase{"SwitchBeforeItsFirstStage", {RedeemIdle{}, kKey, {}, false}, true, "Дождитесь окончания",
                   "Меняем ключ…", kWait},
        ChromeCase{"Disconnecting", {RedeemEnrolled{}, kKey, SwitchStage::disconnecting, false}, true,
                   "Дождитесь окончания", "Отключаем VPN…", kWait},
        ChromeCase{"Preparing", {RedeemIdle{}, kKey, SwitchStage::preparing, false}, true, "Дождитесь окончания",
                   "Готовим профиль…", kWait},
        ChromeCase{"CloseAttemptedDuringASwitch", {RedeemIdle{}, kKey, SwitchStage::switching, true}, true,
                   "Дождитесь окончания", "Меняем ключ…", kStillRunning}),
    [](const auto& row) { return std::string(row.param.name); });

class KeyCards : public testing::Test {
 protected:
  access::KeyCatalogEntry current = [] {
    access::KeyCatalogEntry e;
    e.accessKeyId = QStringLiteral("key-a-abcdef");
    e.code = QStringLiteral("QOR-AAAA-BBBB-CCCC");
    e.plan = QStringLiteral("monthly");
    e.status = QStringLiteral("active");
    e.isCurrent = true;
    e.validUntil = kNow.addSecs(5 * kD);
    return e;
  }();
  access::KeyCatalogEntry other = [] {
    access::KeyCatalogEntry e;
    e.accessKeyId = kKey;
    e.plan = QStringLiteral("yearly");
    e.status = QStringLiteral("active");
    e.validUntil = kNow.addSecs(2 * kH);
    return e;
  }();
};

TEST_F(KeyCards, IdleCardsReadTheirPlanAndTerm) {
  const SwitchActivity idle{RedeemIdle{}, {}, {}, false};
  const KeyCard a = keyCard(current, idle, kNow);
  EXPECT_EQ(a.title, QStringLiteral("QOR-AAAA-BBBB-CCCC"));
  EXPECT_EQ(a.subtitle, QStringLiteral("Месяц · осталось 5д"));
  EXPECT_EQ(a.trail, KeyCardTrail::current);
  const KeyCard b = keyCard(other, idle, kNow);
  EXPECT_EQ(b.title, QStringLiteral("Ключ key-b-"));
  EXPECT_EQ(b.subtitle, QStringLiteral("Год · осталось 2ч"));
  EXPECT_EQ(b.trail, KeyCardTrail::arrow);
  EXPECT_TRUE(a.tappable && b.tappable);
  EXPECT_EQ(a.opacity, 1.0);
}

TEST_F(KeyCards, ASwitchLocksEveryCardAndDimsAllButItsOwn) {
  const SwitchActivity switching{RedeemIdle{}, kKey, SwitchStage::disconnecting, false};
  const KeyCard a = keyCard(current, switching, kNow);
  const KeyCard b = keyCard(other, switching, kNow);
  EXPECT_FALSE(a.tappable || b.tappable);
  EXPECT_EQ(a.opacity, 0.45);
  EXPECT_EQ(b.opacity, 1.0);
  EXPECT_EQ(b.subtitle, QStringLiteral("Отключаем VPN…"));
  EXPECT_EQ(b.trail, KeyCardTrail::progress);
  EXPECT_EQ(a.trail, KeyCardTrail::current);
}

TEST_F(KeyCards, SwitchErrorGoesOnABannerOnlyWithoutItsCard) {
  EXPECT_FALSE(switchErrorAsBanner(kKey, {current, other}));
  EXPECT_TRUE(switchErrorAsBanner(kKey, {current}));
}

}  // namespace
}  // namespace qor::sheets
