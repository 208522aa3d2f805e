/*
 * Puts non-empty text on the system clipboard when one exists, then shows the notice if both a
 * notifier and a notice are given.
 */
#include "app/clipboard_service.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

namespace qor::app {

void ClipboardService::copy(const QString& text, const QString& notice) const {
  if (text.isEmpty()) return;
  if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
  if (notify_ && !notice.isEmpty()) notify_(notice);
}

}  // namespace qor::app
