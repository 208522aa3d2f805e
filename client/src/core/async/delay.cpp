#include "core/async/delay.h"

namespace qor::async {

void DelayAwaiter::arm() {
  timer_ = std::make_unique<QTimer>();
  timer_->setSingleShot(true);
  // The resumption is posted rather than run in the slot: the resumed frame destroys
  // this timer, which must not happen inside its own timeout emission.
  QObject::connect(timer_.get(), &QTimer::timeout, timer_.get(), [this] { scheduleResume(); });
  timer_->start(duration_);
}

}  // namespace qor::async
