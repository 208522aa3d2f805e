/*
 * Holds at most one snack bar at a time and clears it when its own duration runs out. Every
 * change, including a replacement, emits changed, so the QML properties reread it.
 */
#include "app/snack_bars.h"

namespace qor::app {

SnackBars::SnackBars(QObject* parent) : QObject(parent) {
  expiry_.setSingleShot(true);
  connect(&expiry_, &QTimer::timeout, this, &SnackBars::clear);
}

void SnackBars::showText(const QString& text) {
  SnackBar bar;
  bar.text = text;
  show(std::move(bar));
}

void SnackBars::show(SnackBar bar) {
  expiry_.stop();
  current_ = std::move(bar);
  ++shown_;
  // With no duration no timer runs, and the stop above keeps the previous bar's timer from
  // clearing this one.
  if (current_->duration) expiry_.start(*current_->duration);
  Q_EMIT changed();
}

void SnackBars::clear() {
  expiry_.stop();
  if (!current_) return;
  current_.reset();
  Q_EMIT changed();
}

void SnackBars::triggerAction() {
  if (!current_ || !current_->action) return;
  // Copied first, because clear() resets current_ and would destroy the action with it.
  auto action = current_->action;
  clear();
  action();
}

}  // namespace qor::app
