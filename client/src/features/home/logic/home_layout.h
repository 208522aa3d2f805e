// Which of the home screen's three layouts shows, and the parts of the key-less layouts
// that depend on state: the hero card, the access section, the footer and the backdrop.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <optional>

#include "core/access/access_binding.h"
#include "features/home/logic/colour_role.h"

namespace qor::home {

enum class HomeLayout { noKey, inactive, active };
QString homeLayoutName(HomeLayout layout);  // "noKey", "inactive", "active"

// The hero card of the key-less layouts. Its connect button never has an action here.
struct HeroCard {
  QString pillKind;  // the pill's kind: "disconnected" or "inactive"
  QString title;
  QString subtitle;
  ColourRole glyph = ColourRole::accent;

  friend bool operator==(const HeroCard&, const HeroCard&) = default;
};

struct LayoutChoice {
  HomeLayout layout = HomeLayout::noKey;
  // For an expired key: until when it was valid, when known. The expired panel shows
  // exactly when this is present.
  std::optional<QDateTime> expiry;
  // The key-less layouts' hero card (unused by the active layout).
  HeroCard hero;

  friend bool operator==(const LayoutChoice&, const LayoutChoice&) = default;
};

// noKey → the no-key layout; inactive → the inactive layout without expiry; expired →
// the inactive layout with the key's expiry (which may be unknown); active → active.
LayoutChoice chooseLayout(const access::HomeViewModel& model);

// The no-key layout's access section: with the login button when some login provider
// is enabled and the session has no Telegram identity.
struct AccessSection {
  bool showLogin = false;
  QString caption;

  friend bool operator==(const AccessSection&, const AccessSection&) = default;
};
AccessSection accessSectionFor(bool anyProvider, bool hasTelegram);

struct FooterInfo {
  QString title;
  QString text;

  friend bool operator==(const FooterInfo&, const FooterInfo&) = default;
};
FooterInfo footerFor(bool hasTelegram);

// The active layout's left button: the profile with an account, the login without.
struct AccountButton {
  QString label;
  QString action;  // "profile" or "login"

  friend bool operator==(const AccountButton&, const AccountButton&) = default;
};
AccountButton accountButtonFor(bool hasAccount);

// The backdrop's radial tint: colour c at opacity alpha in the centre.
struct BackdropTint {
  QString colour;  // "#RRGGBB"
  double alpha = 0;

  friend bool operator==(const BackdropTint&, const BackdropTint&) = default;
};
BackdropTint backdropFor(access::HomeAccessState state, bool vpnConnected);

}  // namespace qor::home
