// A value that screens and controllers watch: it holds one value, replaced whole, and
// emits changed() only when the new value differs from the old one, so a watcher never
// redraws or re-decides on a repeat. Watchers connect with a receiver (`watch`, or
// QObject::connect with a context object), so a connection ends when its receiver is
// destroyed: a view that goes away leaves nothing behind in the holder.
#pragma once

#include <QtCore/QObject>

#include <utility>

namespace qor::state {

// The signal half: templates cannot declare signals, so every Observable<T> shares it.
class ObservableBase : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  // Calls `handler` after each change for as long as `receiver` lives.
  template <class Handler>
  QMetaObject::Connection watch(const QObject* receiver, Handler handler) {
    return connect(this, &ObservableBase::changed, receiver, std::move(handler));
  }

 Q_SIGNALS:
  void changed();
};

template <class T>
class Observable : public ObservableBase {
 public:
  explicit Observable(T initial = T{}) : value_(std::move(initial)) {}

  const T& value() const { return value_; }
  void set(T value) {
    if (value == value_) return;
    value_ = std::move(value);
    Q_EMIT changed();
  }

 private:
  T value_;
};

}  // namespace qor::state
