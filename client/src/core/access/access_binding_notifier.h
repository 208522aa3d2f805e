// The holder of the access binding that screens and controllers watch. It starts as
// `unbound` (or `validating` when start-up restored a session) and is set by redeem,
// sign-in, session validation, the local wipe of a sign-out and key switching.
#pragma once

#include <QtCore/QObject>

#include "core/access/access_binding.h"

namespace qor::access {

class AccessBindingNotifier : public QObject {
  Q_OBJECT
 public:
  explicit AccessBindingNotifier(AccessBinding initial = AccessBinding::unbound()) : value_(std::move(initial)) {}

  const AccessBinding& value() const { return value_; }
  // Notifies only when the value really changes.
  void set(AccessBinding binding) {
    if (binding == value_) return;
    value_ = std::move(binding);
    Q_EMIT changed();
  }

 Q_SIGNALS:
  void changed();

 private:
  AccessBinding value_;
};

}  // namespace qor::access
