// The palette roles the home screen colours its state with. Views map a role to the
// Theme's colour of that name, so the rules here never carry a colour value of their own.
#pragma once

#include <QtCore/QString>

namespace qor::home {

enum class ColourRole { primary, secondary, muted, accent, warning, error, idleGrey, telegram };

// The Theme's name for the role: "primary", "secondary", "muted", "accent", "warning",
// "error", "idleGrey", "telegram".
QString colourRoleName(ColourRole role);

}  // namespace qor::home
