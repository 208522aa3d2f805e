#include "core/async/ticker.h"

namespace qor::async {

Ticker::Ticker(std::chrono::milliseconds period) {
  QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { onTimeout(); });
  timer_.start(period);
}

void Ticker::onTimeout() {
  if (auto* waiter = std::exchange(waiting_, nullptr)) {
    waiter->fire();
    return;
  }
  missed_ = true;
}

TickAwaiter::~TickAwaiter() {
  // A frame destroyed while parked must not be fired at later.
  if (ticker_.waiting_ == this) ticker_.waiting_ = nullptr;
}

bool TickAwaiter::await_ready() noexcept { return std::exchange(ticker_.missed_, false); }

void TickAwaiter::park() { ticker_.waiting_ = this; }

}  // namespace qor::async
