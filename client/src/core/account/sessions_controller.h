// The account's sessions, for the profile screen. Loads on creation, on each refresh,
// and when the session changes to one with another session token (a list of someone
// else's sessions must not stay on screen after a sign-in).
#pragma once

#include <QtCore/QObject>

#include <memory>
#include <variant>

#include "core/api/me_api.h"
#include "core/session/session_snapshot.h"

namespace qor::account {

struct SessionsLoading {};
struct SessionsLoaded {
  QList<api::UserSession> sessions;
};
struct SessionsError {
  api::MeApiError error;
};
using SessionsFetchState = std::variant<SessionsLoading, SessionsLoaded, SessionsError>;

class SessionsController : public QObject {
  Q_OBJECT
 public:
  SessionsController(std::shared_ptr<api::MeApi> me, session::SessionSnapshotNotifier& session);

  const SessionsFetchState& state() const { return state_; }
  async::Task<void> refresh();

 Q_SIGNALS:
  void stateChanged();

 private:
  void setState(SessionsFetchState state);

  std::shared_ptr<api::MeApi> me_;
  session::SessionSnapshotNotifier& session_;
  SessionsFetchState state_ = SessionsLoading{};
  std::optional<QString> sessionToken_;
  quint64 sequence_ = 0;
};

}  // namespace qor::account
