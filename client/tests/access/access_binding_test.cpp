// The binding and home-state tables: server status → binding status → home state and
// the details shown beside it, and the last known binding read from a local record.
#include "core/access/access_binding.h"

#include <gtest/gtest.h>

#include "core/access/access_binding_notifier.h"
#include "core/access/local_activated_key.h"

namespace qor::access {
namespace {

using S = AccessBindingStatus;
using H = HomeAccessState;

// A fixed UTC moment that stands for "now", so the date comparisons in the cases never depend on
// the clock.
const QDateTime kNow = QDateTime::fromString(QStringLiteral("2026-06-01T12:00:00Z"), Qt::ISODate);

TEST(AccessBinding, ServerStatusTextsMapToBindingStatuses) {
  // Only the exact lower-case texts active, expired and revoked map to their own status. Any other
  // text, including an empty one or "Active", gives inactive.
  const std::pair<const char*, S> cases[] = {
      {"active", S::active},     {"expired", S::expired}, {"revoked", S::revoked},
      {"suspended", S::inactive}, {"", S::inactive},      {"Active", S::inactive},
  };
  for (const auto& [text, status] : cases) {
    EXPECT_EQ(accessBindingStatusFromServer(QString::fromUtf8(text)), status) << text;
  }
}

TEST(AccessBinding, HomeStateAndItsDetailsFollowTheBinding) {
  // A date three days in the past. The active case still maps to the active state, so the state
  // follows the status alone and not this date.
  const QDateTime until = kNow.addDays(-3);
  struct Case {
    S status;
    H home;
    bool showsDate;
    bool showsPlan;
  };
  // unbound and revoked both show no key, and validating shows as active. The plan appears for
  // inactive and expired, but the date appears only for expired.
  const Case cases[] = {
      {S::unbound, H::noKey, false, false},  {S::revoked, H::noKey, false, false},
      {S::inactive, H::inactive, false, true}, {S::expired, H::expired, true, true},
      {S::active, H::active, false, false},  {S::validating, H::active, false, false},
  };
  for (const Case& c : cases) {
    AccessBinding binding{c.status, QStringLiteral("monthly"), until, QStringLiteral("QOR-ABCD-EFGH-JK23"), {}};
    HomeViewModel model = HomeViewModel::from(binding);
    SCOPED_TRACE(accessBindingStatusName(c.status).toStdString());
    EXPECT_EQ(model.state, c.home);
    EXPECT_EQ(model.validUntil, c.showsDate ? std::optional<QDateTime>(until) : std::nullopt);
    EXPECT_EQ(model.plan, c.showsPlan ? std::optional<QString>(QStringLiteral("monthly")) : std::nullopt);
  }
}

TEST(AccessBinding, TakesEveryFieldOfTheCurrentKey) {
  api::MeAccessKey key{QStringLiteral("key-1"), QStringLiteral("QOR-ABCD-EFGH-JK23"), QStringLiteral("yearly"),
                       QStringLiteral("expired"), kNow, QStringLiteral("777")};
  // The key's id is not part of the binding. The status text "expired" becomes S::expired, and the
  // plan, date, code and last field carry over unchanged.
  AccessBinding binding = accessBindingFromKey(key);
  EXPECT_EQ(binding, (AccessBinding{S::expired, QStringLiteral("yearly"), kNow, QStringLiteral("QOR-ABCD-EFGH-JK23"),
                                    QStringLiteral("777")}));
}

TEST(AccessBinding, TheHolderNotifiesOnlyRealChanges) {
  AccessBindingNotifier holder;
  int changes = 0;
  QObject::connect(&holder, &AccessBindingNotifier::changed, [&] { ++changes; });
  // A fresh holder emits nothing when given the unbound value, so it must start out equal to
  // AccessBinding::unbound().
  holder.set(AccessBinding::unbound());
  EXPECT_EQ(changes, 0);
  holder.set(AccessBinding{S::active, QStringLiteral("monthly"), {}, {}, {}});
  // The same value set twice counts as one change. The plan change below counts again, so the
  // equality check covers the plan field.
  holder.set(AccessBinding{S::active, QStringLiteral("monthly"), {}, {}, {}});
  EXPECT_EQ(changes, 1);
  holder.set(AccessBinding{S::active, QStringLiteral("yearly"), {}, {}, {}});
  EXPECT_EQ(changes, 2);
}

TEST(AccessBinding, LastKnownBindingComesFromTheLocalRecord) {
  storage::PersistedSession session;
  session.accessKeyId = QStringLiteral("key-1");
  session.accessCode = QStringLiteral("QOR-SESS-IONC-ODE2");
  // Builds a local record for the session's key id, in which only the status, the valid-until date
  // and the code vary.
  auto record = [](const char* status, std::optional<QDateTime> until, std::optional<QString> code) {
    LocalActivatedKey key;
    key.accessKeyId = QStringLiteral("key-1");
    key.status = QString::fromUtf8(status);
    key.validUntil = until;
    key.code = code;
    key.plan = QStringLiteral("monthly");
    return key;
  };
  const QDateTime later = kNow.addDays(10);
  const QDateTime earlier = kNow.addDays(-1);
  struct Case {
    const char* name;
    std::optional<LocalActivatedKey> record;
    std::optional<S> status;  // nothing: the binding stays as it was
    QString code;
  };
  // An active record whose date is at or before now reads as expired, so the date must be strictly
  // later than now to stay active. A record with no date, or no record at all, yields no binding.
  const Case cases[] = {
      {"active and valid", record("active", later, QStringLiteral("QOR-LOCA-LCOD-E234")), S::active,
       QStringLiteral("QOR-LOCA-LCOD-E234")},
      {"active but past its date", record("active", earlier, {}), S::expired, QStringLiteral("QOR-SESS-IONC-ODE2")},
      {"active, date exactly now", record("active", kNow, {}), S::expired, QStringLiteral("QOR-SESS-IONC-ODE2")},
      {"expired", record("expired", later, QString()), S::expired, QStringLiteral("QOR-SESS-IONC-ODE2")},
      {"revoked", record("revoked", later, {}), S::revoked, QStringLiteral("QOR-SESS-IONC-ODE2")},
      {"no date", record("active", {}, {}), std::nullopt, {}},
      {"no record", std::nullopt, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto binding = lastKnownBinding(c.record, session, kNow);
    // A mismatch ends the test here, because the lines below dereference both the binding and the
    // expected status.
    ASSERT_EQ(binding.has_value(), c.status.has_value());
    if (!binding) continue;
    EXPECT_EQ(binding->status, *c.status);
    EXPECT_EQ(binding->code, std::optional<QString>(c.code));
    EXPECT_EQ(binding->plan, std::optional<QString>(QStringLiteral("monthly")));
    // The binding keeps the record's date even when an active record was turned into expired.
    EXPECT_EQ(binding->validUntil, c.record->validUntil);
  }
  // A Telegram sign-in has no code of its own to fall back to.
  session.accessCode = QStringLiteral("TG_LOGIN");
  // With that session code, an active record without a code of its own gives a binding whose code
  // is absent, not the session's value.
  EXPECT_EQ(lastKnownBinding(record("active", later, {}), session, kNow)->code, std::nullopt);
}

}  // namespace
}  // namespace qor::access
