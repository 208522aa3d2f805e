#include "core/health/ping_result.h"

#include <cmath>

namespace qor::health {

QList<int> PingResult::successful() const {
  QList<int> out;
  for (const auto& sample : samples) {
    if (sample) out.append(*sample);
  }
  return out;
}

bool PingResult::ok() const { return !successful().isEmpty(); }

std::optional<int> PingResult::avgMs() const {
  const QList<int> good = successful();
  if (good.isEmpty()) return std::nullopt;
  double sum = 0;
  for (int ms : good) sum += ms;
  return static_cast<int>(std::lround(sum / good.size()));
}

}  // namespace qor::health
