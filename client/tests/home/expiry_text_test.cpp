// How the home screen words an expiry: the current key's card and the expired panel.
#include <gtest/gtest.h>

#include "features/home/logic/expiry_text.h"

namespace qor::home {
namespace {

using access::AccessBinding;
using access::AccessBindingStatus;

TEST(CurrentKeyExpiryLabel, CountsDaysBelowThirtyAndShowsTheDateFromThirty) {
  // A fixed UTC instant keeps every boundary exact; each case adds secondsLeft to it.
  const QDateTime now(QDate(2026, 12, 14), QTime(12, 0), Qt::UTC);
  struct Case {
    qint64 secondsLeft;
    QString label;
  };
  constexpr qint64 hour = 3600;
  constexpr qint64 day = 24 * hour;
  // Any negative remainder reads as истёк. Zero up to just under an hour reads as менее часа.
  // Above that, whole hours are cut down (day−1 gives 23ч), then whole days (29 days 23 hours
  // gives 29д). From thirty days on, the expiry date is shown instead.
  const Case cases[] = {
      {-1, "истёк"},
      {0, "истекает менее часа"},
      {hour - 1, "истекает менее часа"},
      {hour, "осталось 1ч"},
      {day - 1, "осталось 23ч"},
      {day, "осталось 1д"},
      {29 * day + 23 * hour, "осталось 29д"},
      {30 * day, "до 13.01.2027"},
      {400 * day, "до 18.01.2028"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(currentKeyExpiryLabel(now.addSecs(c.secondsLeft), now), c.label) << c.secondsLeft;
  }
}

TEST(CurrentKeyCard, ShowsOnlyForAnActiveBindingWithCodeAndExpiry) {
  const QDateTime until(QDate(2027, 1, 1), QTime(0, 0), Qt::UTC);
  // Builds a binding with only the three fields the card reads.
  const auto binding = [&](AccessBindingStatus status, std::optional<QString> code, std::optional<QDateTime> validUntil) {
    AccessBinding b;
    b.status = status;
    b.code = std::move(code);
    b.validUntil = validUntil;
    return b;
  };
  const auto card = currentKeyCardFor(binding(AccessBindingStatus::active, "QOR-AAAA-BBBB-CCCC", until));
  ASSERT_TRUE(card.has_value());
  EXPECT_EQ(card->code, "QOR-AAAA-BBBB-CCCC");
  EXPECT_EQ(card->validUntil, until);
  // A validating status, a missing code or a missing expiry each hides the card.
  EXPECT_FALSE(currentKeyCardFor(binding(AccessBindingStatus::validating, "QOR-AAAA-BBBB-CCCC", until)));
  EXPECT_FALSE(currentKeyCardFor(binding(AccessBindingStatus::active, std::nullopt, until)));
  EXPECT_FALSE(currentKeyCardFor(binding(AccessBindingStatus::active, "QOR-AAAA-BBBB-CCCC", std::nullopt)));
}

TEST(ExpiredPanel, ShowsTheExpiryInMoscowTime) {
  struct Case {
    QDateTime expiry;
    QString text;
  };
  // In every case Moscow is three hours ahead of UTC: 06:07 UTC becomes 09:07, and 07:00 UTC
  // becomes 10:00.
  const Case cases[] = {
      {QDateTime(QDate(2026, 3, 5), QTime(6, 7), Qt::UTC), "5 мар 09:07, MSK"},
      // Past 21:00 UTC it is already the next day in Moscow.
      {QDateTime(QDate(2026, 12, 31), QTime(22, 30), Qt::UTC), "1 янв 01:30, MSK"},
      // An expiry given with another offset is converted first: 12:00 at +05:00 is 07:00 UTC.
      {QDateTime(QDate(2026, 5, 9), QTime(12, 0), Qt::OffsetFromUTC, 5 * 3600), "9 мая 10:00, MSK"},
  };
  for (const Case& c : cases) EXPECT_EQ(moscowExpiryText(c.expiry), c.text) << c.text.toStdString();
}

}  // namespace
}  // namespace qor::home
