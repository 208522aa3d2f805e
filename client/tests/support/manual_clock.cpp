#include "support/manual_clock.h"

namespace qor::updates::test {

void ManualClock::advance(milliseconds step) {
  now_ += step;
  Q_EMIT advanced();
  settle();
}

}  // namespace qor::updates::test
