/*
 * Deletes the account on the server, choosing the call by the session's token plane. Only on
 * success does it run the local steps in order: VPN down, sign-out, go home.
 */
#include "core/account/account_deletion.h"

namespace qor::account {

AccountDeletion::AccountDeletion(std::shared_ptr<api::MeApi> me, std::shared_ptr<api::AuthV2Api> v2,
                                 session::SessionSnapshotNotifier& session, AccountDeletionSteps steps)
    : me_(std::move(me)), v2_(std::move(v2)), session_(session), steps_(std::move(steps)) {}

async::Task<std::optional<QString>> AccountDeletion::run() {
  const auto& session = session_.value();
  bool deleted = false;
  if (session && session->tokenPlane == storage::TokenPlane::device) {
    // The device-plane call reports success as an empty optional, so any value it returns means
    // failure.
    deleted = !(co_await v2_->accountDelete()).has_value();
  } else {
    auto result = co_await me_->deleteAccount();
    deleted = std::holds_alternative<std::monostate>(result);
  }
  if (!deleted) co_return QString::fromUtf8(kAccountDeletionFailed);
  if (steps_.disconnectVpn) co_await steps_.disconnectVpn();
  if (steps_.signOut) co_await steps_.signOut();
  if (steps_.goHome) steps_.goHome();
  co_return std::nullopt;
}

}  // namespace qor::account
