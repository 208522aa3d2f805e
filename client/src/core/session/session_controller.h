// Every change of the stored session that is not a plain token refresh: the full
// sign-out, the sign-out of the account alone (the device keeps its key), attaching an
// account to a device-plane session, and the one-way move from the `legacy` token plane
// to the `device` plane. One lives for the whole app.
//
// The account-only sign-out on the `legacy` plane and the upgrade replace the stored
// tokens, so they run inside an auth transition of ApiClient: a token refresh that
// overlaps them writes nothing over the session they install.
#pragma once

#include <QtCore/QString>

#include <memory>
#include <optional>

#include "core/access/access_binding_notifier.h"
#include "core/api/api_client.h"
#include "core/session/session_snapshot.h"
#include "core/api/auth_v2_api.h"
#include "core/api/me_api.h"
#include "core/storage/session_store.h"
#include "error.h"

namespace qor::session {

enum class V2UpgradeOutcome { notNeeded, onDevicePlane, disabled, transientFailure };
QString v2UpgradeOutcomeName(V2UpgradeOutcome outcome);

struct SignOutOptions {
  bool authOnly = false;          // sign the account out, keep the device's key
  bool skipServerLogout = false;  // the server already ended the session
};

// The identity of the account being attached; absent fields keep the session's own.
struct AccountIdentity {
  std::optional<QString> telegramUserId;
  std::optional<QString> telegramUsername;
  std::optional<QString> userId;
  std::optional<QString> accountProvider;
  std::optional<QString> accountEmail;
  std::optional<QString> accountPicture;
};

class SessionController {
 public:
  SessionController(std::shared_ptr<storage::SessionStore> store, std::shared_ptr<api::ApiClient> apiClient,
                    std::shared_ptr<api::MeApi> me, std::shared_ptr<api::AuthV2Api> authV2,
                    session::SessionSnapshotNotifier& snapshot, access::AccessBindingNotifier& binding);

  // Server failures never fail a sign-out; a storage failure or an answer of the wrong
  // shape does.
  async::Task<Status> signOut(SignOutOptions options = {});
  // False, changing nothing, unless the current session is on the `device` plane.
  async::Task<Result<bool>> attachAccountSession(QString accountRefresh, QString accountToken,
                                                 AccountIdentity identity = {});
  async::Task<V2UpgradeOutcome> upgradeToV2(bool includeKeyOnly = false);

 private:
  async::Task<Status> fullSignOut(bool skipServerLogout);
  async::Task<Status> detachOnLegacyPlane();
  async::Task<Status> detachOnDevicePlane();
  async::Task<Status> localWipe();
  async::Task<V2UpgradeOutcome> migrateInTransition(storage::PersistedSession current);

  std::shared_ptr<storage::SessionStore> store_;
  std::shared_ptr<api::ApiClient> apiClient_;
  std::shared_ptr<api::MeApi> me_;
  std::shared_ptr<api::AuthV2Api> authV2_;
  session::SessionSnapshotNotifier& snapshot_;
  access::AccessBindingNotifier& binding_;
};

}  // namespace qor::session
