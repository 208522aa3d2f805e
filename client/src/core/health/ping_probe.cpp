#include "core/health/ping_probe.h"

#include "core/health/health_endpoints.h"
#include "core/health/probe_client.h"

namespace qor::health {

PingProbe::PingProbe() : PingProbe(healthEndpoints().pingTargets) {}

PingProbe::PingProbe(QList<QUrl> targets) : targets_(std::move(targets)) {}

async::Task<PingResult> PingProbe::measure(int samples) const {
  for (const QUrl& target : targets_) {
    PingResult result;
    try {
      result = co_await measureTarget(target, samples);
    } catch (...) {
      continue;  // a probe reports, it never fails its caller
    }
    if (result.ok()) co_return result;
  }
  PingResult none;
  for (int i = 0; i < samples; ++i) none.samples.append(std::nullopt);
  co_return none;
}

async::Task<PingResult> PingProbe::measureTarget(QUrl target, int samples) const {
  ProbeClient client(kStepTimeout);
  (void)co_await client.timedGet(target);  // warm-up: connection set-up, not a sample
  PingResult result;
  for (int i = 0; i < samples; ++i) result.samples.append(co_await client.timedGet(target));
  co_return result;
}

}  // namespace qor::health
