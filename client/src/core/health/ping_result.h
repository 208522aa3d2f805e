// What one ping measurement found, and the on-demand ping the home screen shows.
#pragma once

#include <QtCore/QList>

#include <optional>
#include <variant>

namespace qor::health {

struct PingResult {
  // One round trip each, in whole milliseconds; nothing for a failed request.
  QList<std::optional<int>> samples;

  // The successful samples, in order.
  QList<int> successful() const;
  bool ok() const;
  // The mean of the successful samples, rounded to the nearest integer.
  std::optional<int> avgMs() const;

  friend bool operator==(const PingResult&, const PingResult&) = default;
};

struct PingIdle {};
struct PingRunning {};
struct PingDone {
  PingResult result;
};
using PingUiState = std::variant<PingIdle, PingRunning, PingDone>;

}  // namespace qor::health
