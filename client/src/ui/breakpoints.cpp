/*
 * Decides whether a window width counts as compact, and returns the screen margins for each case.
 */
#include "ui/breakpoints.h"

namespace qor::ui {

bool isCompact(double width) { return width < kCompactBelow; }

QMarginsF screenPadding(double width) {
  return isCompact(width) ? QMarginsF(16, 12, 16, 16) : QMarginsF(28, 28, 28, 28);
}

}  // namespace qor::ui
