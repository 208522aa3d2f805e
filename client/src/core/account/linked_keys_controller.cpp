#include "core/account/linked_keys_controller.h"

#include "core/account/merged_keys.h"

namespace qor::account {

LinkedKeysController::LinkedKeysController(std::shared_ptr<api::MeApi> me, std::shared_ptr<api::AuthV2Api> v2,
                                           providers::SessionSnapshotNotifier& session,
                                           access::AccessBindingNotifier& binding)
    : me_(std::move(me)), v2_(std::move(v2)), session_(session) {
  if (const auto& s = session_.value()) {
    sessionToken_ = s->sessionToken;
    accountToken_ = s->accountToken;
  }
  connect(&session_, &providers::SessionSnapshotNotifier::changed, this, &LinkedKeysController::onSessionChanged);
  connect(&binding, &access::AccessBindingNotifier::changed, this, [this] { async::spawn(this, refresh()); });
  async::spawn(this, refresh());
}

void LinkedKeysController::onSessionChanged() {
  std::optional<QString> token, account;
  if (const auto& s = session_.value()) {
    token = s->sessionToken;
    account = s->accountToken;
  }
  if (token == sessionToken_ && account == accountToken_) return;
  sessionToken_ = std::move(token);
  accountToken_ = std::move(account);
  async::spawn(this, refresh());
}

void LinkedKeysController::setState(LinkedKeysState state) {
  state_ = std::move(state);
  Q_EMIT stateChanged();
}

async::Task<void> LinkedKeysController::refresh() {
  const quint64 mine = ++sequence_;
  // Signed out, the service has no keys to tell this device about, and asking would only
  // be refused: the list is empty, so the catalog shows the keys this device remembers
  // (a full sign-out keeps them) as loaded rather than as a failure.
  const auto& session = session_.value();
  if (!session || session->sessionToken.isEmpty()) {
    setState(LinkedKeysLoaded{});
    co_return;
  }
  setState(LinkedKeysLoading{});
  auto result = co_await fetchMergedKeys(*me_, *v2_, session_.value());
  if (mine != sequence_) co_return;  // a newer refresh owns the state now
  if (auto* keys = std::get_if<QList<api::MeKey>>(&result)) {
    setState(LinkedKeysLoaded{std::move(*keys)});
  } else if (auto* error = std::get_if<api::MeApiError>(&result)) {
    setState(LinkedKeysError{*error});
  } else {
    // A list that does not parse is the server's fault, as the profile screen words it.
    setState(LinkedKeysError{api::MeServerError{}});
  }
}

}  // namespace qor::account
