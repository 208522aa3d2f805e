// Deleting the account, after the user confirmed it in the profile screen's danger zone:
// the server call on the session's token plane, then the VPN goes down, the full
// sign-out runs and the app goes home.
#pragma once

#include <QtCore/QString>

#include <functional>
#include <memory>
#include <optional>

#include "core/api/auth_v2_api.h"
#include "core/api/me_api.h"
#include "core/session/session_snapshot.h"

namespace qor::account {

inline constexpr char kAccountDeletionFailed[] = "Не удалось удалить аккаунт. Попробуйте позже.";

struct AccountDeletionSteps {
  std::function<async::Task<void>()> disconnectVpn;  // failures are its own business
  std::function<async::Task<void>()> signOut;        // the full sign-out, with server logout
  std::function<void()> goHome;                      // to the route "/"
};

class AccountDeletion {
 public:
  AccountDeletion(std::shared_ptr<api::MeApi> me, std::shared_ptr<api::AuthV2Api> v2,
                  session::SessionSnapshotNotifier& session, AccountDeletionSteps steps);

  // Nothing when the account is gone and the app signed out; else the message to show.
  // A failed call changes nothing on this device.
  async::Task<std::optional<QString>> run();

 private:
  std::shared_ptr<api::MeApi> me_;
  std::shared_ptr<api::AuthV2Api> v2_;
  session::SessionSnapshotNotifier& session_;
  AccountDeletionSteps steps_;
};

}  // namespace qor::account
