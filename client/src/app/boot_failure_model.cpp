/*
 * Copies the failure screen's report to the clipboard; does nothing when no clipboard exists.
 */
#include "app/boot_failure_model.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

namespace qor::app {

void BootFailureModel::copyReport() {
  if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(screen_.report());
}

}  // namespace qor::app
