#include "core/health/sleeper.h"

#include "core/async/delay.h"

namespace qor::health {
namespace {

class TimerSleeper final : public Sleeper {
 public:
  async::Task<void> sleep(std::chrono::milliseconds duration) override { co_await async::delay(duration); }
};

}  // namespace

std::shared_ptr<Sleeper> realSleeper() {
  static const auto shared = std::make_shared<TimerSleeper>();
  return shared;
}

}  // namespace qor::health
