// Ordering of release versions ("0.1.65", "0.2", "0.1.66-rc1"), in the client's text
// type. The rule itself is common/'s `is_newer_version`, which the agent applies to the
// release it installs.
#pragma once

#include <QtCore/QStringView>

namespace qor::updates {

// True when version `a` is newer than `b` (see is_newer_version).
bool _isNewer(QStringView a, QStringView b);

}  // namespace qor::updates
