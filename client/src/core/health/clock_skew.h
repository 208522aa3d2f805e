// The clock guard's text: a device clock more than five minutes away from the service's
// breaks the encrypted transport's handshakes, so the user is told to fix it first.
#pragma once

#include <QtCore/QString>

#include <chrono>
#include <optional>

namespace qor::health {

// Beyond this (in either direction) connecting is refused.
inline constexpr std::chrono::seconds kClockSkewLimit{300};

// The warning for a skew (server time minus device time), or nothing when the skew is
// unknown or within the limit.
std::optional<QString> clockSkewWarning(std::optional<std::chrono::milliseconds> skew);

// The skew in whole minutes, truncated toward zero, as the warning and the log line
// name it.
qint64 skewMinutes(std::chrono::milliseconds skew);

}  // namespace qor::health
