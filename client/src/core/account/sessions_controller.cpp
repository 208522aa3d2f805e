/*
 * Loads the account's session list into a SessionsFetchState and announces each change through
 * stateChanged. Fetches start at construction, on each refresh call, and when the session token
 * changes. A sequence number lets only the newest fetch publish its answer, so a slower, older
 * reply cannot overwrite a newer one.
 */
#include "core/account/sessions_controller.h"

namespace qor::account {
namespace {

std::optional<QString> tokenOf(const std::optional<storage::PersistedSession>& session) {
  if (!session) return std::nullopt;
  return session->sessionToken;
}

}  // namespace

SessionsController::SessionsController(std::shared_ptr<api::MeApi> me, session::SessionSnapshotNotifier& session)
    : me_(std::move(me)), session_(session), sessionToken_(tokenOf(session.value())) {
  connect(&session_, &session::SessionSnapshotNotifier::changed, this, [this] {
    auto token = tokenOf(session_.value());
    if (token == sessionToken_) return;
    sessionToken_ = std::move(token);
    async::spawn(this, refresh());
  });
  async::spawn(this, refresh());
}

void SessionsController::setState(SessionsFetchState state) {
  state_ = std::move(state);
  Q_EMIT stateChanged();
}

async::Task<void> SessionsController::refresh() {
  // Example: refresh A takes 1 and refresh B takes 2; when A's reply arrives, sequence_ is 2, so A
  // returns without touching the state.
  const quint64 mine = ++sequence_;
  setState(SessionsLoading{});
  auto result = co_await me_->getSessions();
  if (mine != sequence_) co_return;
  if (auto* sessions = std::get_if<QList<api::UserSession>>(&result)) {
    setState(SessionsLoaded{std::move(*sessions)});
  } else if (auto* error = std::get_if<api::MeApiError>(&result)) {
    setState(SessionsError{*error});
  } else {
    setState(SessionsError{api::MeServerError{}});
  }
}

}  // namespace qor::account
