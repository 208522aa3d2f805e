// The app's one way to put a text on the clipboard: the copy and the short notice that
// says what was copied ("Код скопирован", "Ключ скопирован") always go together.
#pragma once

#include <QtCore/QString>

#include <functional>

namespace qor::app {

class ClipboardService {
 public:
  // `notify` shows the notice (the app's snack bar).
  explicit ClipboardService(std::function<void(const QString& notice)> notify) : notify_(std::move(notify)) {}

  void copy(const QString& text, const QString& notice) const;
  // The copy as a callable, for the view models that take one.
  std::function<void(const QString&, const QString&)> copier() const {
    return [this](const QString& text, const QString& notice) { copy(text, notice); };
  }

 private:
  std::function<void(const QString&)> notify_;
};

}  // namespace qor::app
