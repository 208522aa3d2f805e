/*
 * Gives each home palette role the name the Theme uses for its colour.
 */
#include "features/home/logic/colour_role.h"

namespace qor::home {

QString colourRoleName(ColourRole role) {
  switch (role) {
    case ColourRole::primary: return QStringLiteral("primary");
    case ColourRole::secondary: return QStringLiteral("secondary");
    case ColourRole::muted: return QStringLiteral("muted");
    case ColourRole::accent: return QStringLiteral("accent");
    case ColourRole::warning: return QStringLiteral("warning");
    case ColourRole::error: return QStringLiteral("error");
    case ColourRole::idleGrey: return QStringLiteral("idleGrey");
    case ColourRole::telegram: return QStringLiteral("telegram");
  }
  // The switch names every enumerator, so this is reached only for a value outside them, which
  // then reads as "primary".
  return QStringLiteral("primary");
}

}  // namespace qor::home
