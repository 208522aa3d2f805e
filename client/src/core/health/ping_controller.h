// The on-demand ping of the home screen: idle until asked, then running, then done with
// the result. One measurement at a time; asking again while one runs changes nothing.
#pragma once

#include <QtCore/QObject>

#include <memory>

#include "core/async/task.h"
#include "core/health/ping_probe.h"
#include "core/health/ping_result.h"

namespace qor::health {

class PingController : public QObject {
  Q_OBJECT
 public:
  explicit PingController(std::shared_ptr<const PingProbe> probe = std::make_shared<PingProbe>());

  const PingUiState& state() const { return state_; }

  // Publishes PingRunning, measures with the default sample count, publishes PingDone.
  // Returns at once, without publishing anything, while a measurement is running.
  async::Task<void> run();

 Q_SIGNALS:
  void stateChanged();

 private:
  void publish(PingUiState state);

  std::shared_ptr<const PingProbe> probe_;
  PingUiState state_ = PingIdle{};
};

}  // namespace qor::health
