// Does traffic leave through the tunnel, and how fast? Times small requests to public
// connectivity checks. Never fails: a request that does not complete is an empty sample.
#pragma once

#include <QtCore/QList>
#include <QtCore/QUrl>

#include <chrono>

#include "core/async/task.h"
#include "core/health/ping_result.h"

namespace qor::health {

class PingProbe {
 public:
  static constexpr int kDefaultSamples = 3;
  static constexpr std::chrono::milliseconds kStepTimeout{3000};

  // The targets are tried in order; by default the ones of healthEndpoints().
  PingProbe();
  explicit PingProbe(QList<QUrl> targets);

  // The samples of the first target that answered at least once (after a warm-up
  // request that keeps connection set-up out of the figures), else `samples` empty ones.
  async::Task<PingResult> measure(int samples = kDefaultSamples) const;

  const QList<QUrl>& targets() const { return targets_; }

 private:
  async::Task<PingResult> measureTarget(QUrl target, int samples) const;

  QList<QUrl> targets_;
};

}  // namespace qor::health
