// The current session as screens and controllers see it. Its first value is the session
// restored at start-up; every flow that saves or wipes the session sets it afterwards.
// A token refresh does not: requests always read the token from the store.
#pragma once

#include <QtCore/QObject>

#include <optional>

#include "core/storage/persisted_session.h"

namespace qor::providers {

class SessionSnapshotNotifier : public QObject {
  Q_OBJECT
 public:
  explicit SessionSnapshotNotifier(std::optional<storage::PersistedSession> initial = std::nullopt)
      : value_(std::move(initial)) {}

  const std::optional<storage::PersistedSession>& value() const { return value_; }
  // Notifies only when the value really changes.
  void set(std::optional<storage::PersistedSession> session) {
    if (session == value_) return;
    value_ = std::move(session);
    Q_EMIT changed();
  }

 Q_SIGNALS:
  void changed();

 private:
  std::optional<storage::PersistedSession> value_;
};

}  // namespace qor::providers
