// The app's one snack-bar host. A new snack bar replaces the one shown (they never
// stack); each lasts its own time, or until dismissed when it has no time limit. Views
// draw `current` and call `dismiss` and `triggerAction`.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QTimer>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <optional>

namespace qor::app {

struct SnackBar {
  QString text;
  bool busy = false;  // a spinner before the text
  // Nothing: stays until dismissed (a snack bar with an action the user should see).
  std::optional<std::chrono::milliseconds> duration = std::chrono::milliseconds(4000);
  QString actionLabel;
  std::function<void()> action;
};

class SnackBars : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the app's snack-bar host is made by the app")
  Q_PROPERTY(bool visible READ visible NOTIFY changed)
  Q_PROPERTY(QString text READ text NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(QString actionLabel READ actionLabel NOTIFY changed)
 public:
  explicit SnackBars(QObject* parent = nullptr);

  // Clears what is shown, then shows this one.
  void show(SnackBar bar);
  // A plain notice with the default duration.
  void showText(const QString& text);
  void clear();

  bool visible() const { return current_.has_value(); }
  QString text() const { return current_ ? current_->text : QString(); }
  bool busy() const { return current_ && current_->busy; }
  QString actionLabel() const { return current_ ? current_->actionLabel : QString(); }
  const std::optional<SnackBar>& current() const { return current_; }
  // How many snack bars have been shown so far (each replacement counts).
  int shownCount() const { return shown_; }

  Q_INVOKABLE void dismiss() { clear(); }
  // Runs the action and closes the snack bar.
  Q_INVOKABLE void triggerAction();

 Q_SIGNALS:
  void changed();

 private:
  std::optional<SnackBar> current_;
  QTimer expiry_;
  int shown_ = 0;
};

}  // namespace qor::app
