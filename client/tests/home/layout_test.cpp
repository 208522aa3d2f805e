// Which layout the home screen shows for each access binding, and the state-dependent
// parts of the key-less layouts.
#include <gtest/gtest.h>

#include "features/home/logic/home_layout.h"

namespace qor::home {
namespace {

using access::AccessBinding;
using access::AccessBindingStatus;
using access::HomeAccessState;

// A fixed UTC instant, so each table row can name the exact expiry it expects chooseLayout to
// carry through for an expired binding.
const QDateTime kExpiry = QDateTime(QDate(2026, 3, 5), QTime(6, 7), Qt::UTC);

// Builds a binding with one fixed plan, so only the status and validUntil differ between rows. An
// omitted validUntil stays empty, and that alone separates the two expired rows below.
AccessBinding binding(AccessBindingStatus status, std::optional<QDateTime> validUntil = std::nullopt) {
  AccessBinding b;
  b.status = status;
  b.plan = QStringLiteral("monthly");
  b.validUntil = validUntil;
  return b;
}

// Each row runs through HomeViewModel::from and then chooseLayout, so both steps are checked
// together. Unbound and revoked both give noKey, and validating joins active. Only the expired row
// with a date keeps an expiry; revoked, inactive and active rows get none even though their
// bindings carry kExpiry.
TEST(HomeLayoutChoice, FollowsTheBindingStatusWithTheExpiryOnlyForAnExpiredKey) {
  struct Case {
    const char* name;
    AccessBinding binding;
    HomeLayout layout;
    std::optional<QDateTime> expiry;  // the expired panel shows exactly when set
    QString pill;
    // Compared only for the key-less layouts, as the check at the end of the loop shows.
    ColourRole glyph;
  };
  const Case cases[] = {
      {"unbound", binding(AccessBindingStatus::unbound), HomeLayout::noKey, {}, "disconnected", ColourRole::accent},
      {"revoked", binding(AccessBindingStatus::revoked, kExpiry), HomeLayout::noKey, {}, "disconnected",
       ColourRole::accent},
      {"validating", binding(AccessBindingStatus::validating), HomeLayout::active, {}, "", ColourRole::accent},
      {"active", binding(AccessBindingStatus::active, kExpiry), HomeLayout::active, {}, "", ColourRole::accent},
      {"inactive", binding(AccessBindingStatus::inactive, kExpiry), HomeLayout::inactive, {}, "inactive",
       ColourRole::warning},
      {"expired with a date", binding(AccessBindingStatus::expired, kExpiry), HomeLayout::inactive, kExpiry,
       "inactive", ColourRole::error},
      {"expired without a date", binding(AccessBindingStatus::expired), HomeLayout::inactive, {}, "inactive",
       ColourRole::warning},
  };
  for (const Case& c : cases) {
    // The view model turns the binding into an access state, and chooseLayout turns that state
    // into the layout, the optional expiry and the hero card.
    const LayoutChoice choice = chooseLayout(access::HomeViewModel::from(c.binding));
    EXPECT_EQ(choice.layout, c.layout) << c.name;
    EXPECT_EQ(choice.expiry, c.expiry) << c.name;
    EXPECT_EQ(choice.hero.pillKind, c.pill) << c.name;
    // The glyph column is not compared for the active rows, so their accent entry is never
    // checked.
    if (choice.layout != HomeLayout::active) {
      // An expired binding with a date gets the error glyph; without a date it falls back to
      // warning, like an inactive one.
      EXPECT_EQ(choice.hero.glyph, c.glyph) << c.name;
    }
  }
}

// Passes a view model with only its access state set and the other two members empty, so the hero
// texts can depend on the state alone; they are compared word for word.
TEST(HomeLayoutChoice, KeyLessHeroCardsReadAsWritten) {
  const HeroCard noKey = chooseLayout({HomeAccessState::noKey, {}, {}}).hero;
  EXPECT_EQ(noKey.title, "Отключено");
  EXPECT_EQ(noKey.subtitle, "Вы не подключены к VPN");
  const HeroCard inactive = chooseLayout({HomeAccessState::inactive, {}, {}}).hero;
  EXPECT_EQ(inactive.title, "Доступ не активен");
  EXPECT_EQ(inactive.subtitle, "Подключение недоступно");
}

// Login is offered only when anyProvider is true and hasTelegram is false; the other three
// combinations hide it.
TEST(AccessRequiredSection, OffersLoginOnlyWithAnEnabledProviderAndNoTelegramIdentity) {
  struct Case {
    bool anyProvider;
    bool hasTelegram;
    bool showLogin;
  };
  // Each row reads {anyProvider, hasTelegram, showLogin}.
  const Case cases[] = {{true, false, true}, {true, true, false}, {false, false, false}, {false, true, false}};
  for (const Case& c : cases) {
    const AccessSection section = accessSectionFor(c.anyProvider, c.hasTelegram);
    // The two bools print as 1 or 0 to label a failing row.
    EXPECT_EQ(section.showLogin, c.showLogin) << c.anyProvider << c.hasTelegram;
    // The caption follows showLogin alone, with one text for each branch.
    EXPECT_EQ(section.caption, c.showLogin ? QStringLiteral("Требуется доступ")
                                           : QStringLiteral("Купите доступ в боте — ключ подтянется автоматически"));
  }
}

// footerFor takes whether a Telegram session exists; true gives the waiting-for-key title and
// text.
TEST(HomeFooterInfo, WaitsForTheKeyOnlyForATelegramSession) {
  EXPECT_EQ(footerFor(true), (FooterInfo{"Ждём ключ", "Если оплатите доступ в боте, ключ привяжется автоматически"}));
  EXPECT_EQ(footerFor(false),
            (FooterInfo{"Что дальше?", "Получите доступ с помощью ключа или входа через Telegram"}));
}

// The button pairs a visible label with the sheet name it opens: profile with an account, login
// without.
TEST(ActiveLayoutButtons, OpenTheProfileWithAnAccountAndTheLoginWithout) {
  EXPECT_EQ(accountButtonFor(true), (AccountButton{"Профиль", "profile"}));
  EXPECT_EQ(accountButtonFor(false), (AccountButton{"Войти", "login"}));
}

// Each of the four access states has its own colour and opacity, and the tunnel flag changes only
// the active one.
TEST(HomeBackdrop, TintsByAccessStateAndTheTunnel) {
  EXPECT_EQ(backdropFor(HomeAccessState::noKey, false), (BackdropTint{"#0E3D24", 0.16}));
  EXPECT_EQ(backdropFor(HomeAccessState::inactive, false), (BackdropTint{"#E0A93F", 0.14}));
  EXPECT_EQ(backdropFor(HomeAccessState::expired, false), (BackdropTint{"#E0563F", 0.14}));
  EXPECT_EQ(backdropFor(HomeAccessState::active, true), (BackdropTint{"#37E06A", 0.20}));
  // Active without the tunnel uses a lower opacity than with it, 0.09 against 0.20.
  EXPECT_EQ(backdropFor(HomeAccessState::active, false), (BackdropTint{"#4A5B53", 0.09}));
  // Only the active state lights up with the tunnel.
  EXPECT_EQ(backdropFor(HomeAccessState::noKey, true), backdropFor(HomeAccessState::noKey, false));
}

}  // namespace
}  // namespace qor::home
