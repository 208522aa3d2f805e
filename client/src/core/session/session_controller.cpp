/*
 * Carries out the session changes, and each path that succeeds writes the store first and only
 * then publishes on the snapshot notifier (and on full sign-out the binding), so listeners never
 * see a session that was not saved. signOut picks the path by its options and then by the current
 * token plane. attachAccountSession and the upgrade act only on sessions of a given plane, and
 * return early otherwise without touching the store.
 */
#include "core/session/session_controller.h"

namespace qor::session {
namespace {

// A MeApiError is a call the server answered with a refusal; an Error is any other failure of the
// call.
const api::MeApiError* meApiError(const auto& result) { return std::get_if<api::MeApiError>(&result); }
const Error* otherError(const auto& result) { return std::get_if<Error>(&result); }

// What survives of a session once its account is gone: the device's own fields.
storage::PersistedSession deviceFieldsOnly(const storage::PersistedSession& s) {
  storage::PersistedSession out;
  out.sessionToken = s.sessionToken;
  out.accessKeyId = s.accessKeyId;
  out.deviceId = s.deviceId;
  out.accessCode = s.accessCode;
  out.refreshToken = s.refreshToken;
  out.deviceFingerprint = s.deviceFingerprint;
  // The result is always on the legacy plane, and all the account fields stay default;
  // attachAccountSession overwrites the plane afterwards.
  out.tokenPlane = storage::TokenPlane::legacy;
  return out;
}

}  // namespace

QString v2UpgradeOutcomeName(V2UpgradeOutcome outcome) {
  switch (outcome) {
    case V2UpgradeOutcome::notNeeded: return QStringLiteral("notNeeded");
    case V2UpgradeOutcome::onDevicePlane: return QStringLiteral("onDevicePlane");
    case V2UpgradeOutcome::disabled: return QStringLiteral("disabled");
    case V2UpgradeOutcome::transientFailure: return QStringLiteral("transientFailure");
  }
  // Reached only for a value outside the enum, which gives an empty name.
  return {};
}

SessionController::SessionController(std::shared_ptr<storage::SessionStore> store,
                                     std::shared_ptr<api::ApiClient> apiClient, std::shared_ptr<api::MeApi> me,
                                     std::shared_ptr<api::AuthV2Api> authV2,
                                     session::SessionSnapshotNotifier& snapshot,
                                     access::AccessBindingNotifier& binding)
    : store_(std::move(store)),
      apiClient_(std::move(apiClient)),
      me_(std::move(me)),
      authV2_(std::move(authV2)),
      snapshot_(snapshot),
      binding_(binding) {}

async::Task<Status> SessionController::signOut(SignOutOptions options) {
  // A full sign-out ignores the token plane.
  if (!options.authOnly) co_return co_await fullSignOut(options.skipServerLogout);
  const auto& current = snapshot_.value();
  if (current && current->tokenPlane == storage::TokenPlane::device) co_return co_await detachOnDevicePlane();
  co_return co_await detachOnLegacyPlane();
}

async::Task<Status> SessionController::fullSignOut(bool skipServerLogout) {
  if (!skipServerLogout) {
    // The server's answer cannot keep the device signed in: an API failure is dropped.
    auto answer = co_await me_->logout();
    // Only a non-API failure returns here, before the local wipe, so the stored session and the
    // notifiers stay as they were.
    if (const Error* failure = otherError(answer)) co_return failure->context("server logout");
  }
  co_return co_await localWipe();
}

async::Task<Status> SessionController::localWipe() {
  Status cleared = co_await store_->clear();
  // On a failed clear the binding and the snapshot are left untouched.
  if (!cleared) co_return std::move(cleared).error().context("sign-out: clear the stored session");
  binding_.set(access::AccessBinding::unbound());
  snapshot_.set(std::nullopt);
  co_return Status{};
}

async::Task<Status> SessionController::detachOnLegacyPlane() {
  // A copy, so the fields read after the call come from the session as it was before the detach.
  const std::optional<storage::PersistedSession> old = snapshot_.value();
  // The scope lasts until the coroutine returns, covering the detach call, the save and the clear.
  api::AuthTransitionScope transition(*apiClient_);

  auto answer = co_await me_->detachAccount();
  if (const Error* failure = otherError(answer)) co_return failure->context("detach the account");
  // Neither failure alternative is present, so the answer holds a DetachAccountResult.
  if (meApiError(answer) == nullptr) {
    const api::DetachAccountResult& detached = std::get<api::DetachAccountResult>(answer);
    const bool complete = detached.accessToken && detached.refreshToken && detached.deviceId &&
                          detached.currentAccessKeyId;
    // For example, hasKey true but no refresh token: the device cannot keep a usable session, so
    // everything is wiped.
    if (!detached.hasKey || !complete) co_return co_await localWipe();

    storage::PersistedSession next;
    next.sessionToken = *detached.accessToken;
    next.accessKeyId = *detached.currentAccessKeyId;
    next.deviceId = *detached.deviceId;
    // With no previous session the access code becomes the marker "ACCOUNT_DETACHED".
    next.accessCode = old ? old->accessCode : QStringLiteral("ACCOUNT_DETACHED");
    next.refreshToken = *detached.refreshToken;
    if (old) next.deviceFingerprint = old->deviceFingerprint;
    next.tokenPlane = storage::TokenPlane::legacy;
    Status saved = co_await store_->save(next);
    if (!saved) co_return std::move(saved).error().context("account sign-out: save the device session");
    // Saving leaves older optional values in place; the account's must go.
    Status dropped = co_await store_->clearAccountPlane();
    if (!dropped) co_return std::move(dropped).error().context("account sign-out: drop the account plane");
    snapshot_.set(std::move(next));
    co_return Status{};
  }

  // The server refused or could not be asked (a 403 when nothing is linked): the account
  // goes locally all the same, and the device carries on with what it had.
  Status dropped = co_await store_->clearAccountPlane();
  if (!dropped) co_return std::move(dropped).error().context("account sign-out: drop the account plane");
  // With no previous session nothing is published.
  if (old) snapshot_.set(deviceFieldsOnly(*old));
  co_return Status{};
}

async::Task<Status> SessionController::detachOnDevicePlane() {
  // The device token is separate, so the account can go whatever the server says.
  (void)co_await authV2_->accountLogout();
  Status dropped = co_await store_->clearAccountPlane();
  if (!dropped) co_return std::move(dropped).error().context("account sign-out: drop the account plane");
  // Reloaded so the snapshot shows exactly what the store kept after dropping the account plane.
  auto reloaded = co_await store_->load();
  if (!reloaded) co_return std::move(reloaded).error().context("account sign-out: reload the session");
  snapshot_.set(std::move(*reloaded));
  co_return Status{};
}

async::Task<Result<bool>> SessionController::attachAccountSession(QString accountRefresh, QString accountToken,
                                                                  AccountIdentity identity) {
  const auto& current = snapshot_.value();
  // Also false when there is no session at all.
  if (!current || current->tokenPlane != storage::TokenPlane::device) co_return false;
  storage::PersistedSession next = deviceFieldsOnly(*current);
  // An identity holding only userId keeps the session's Telegram and account fields and replaces
  // userId alone.
  next.telegramUserId = identity.telegramUserId ? identity.telegramUserId : current->telegramUserId;
  next.telegramUsername = identity.telegramUsername ? identity.telegramUsername : current->telegramUsername;
  next.userId = identity.userId ? identity.userId : current->userId;
  next.accountProvider = identity.accountProvider ? identity.accountProvider : current->accountProvider;
  next.accountEmail = identity.accountEmail ? identity.accountEmail : current->accountEmail;
  next.accountPicture = identity.accountPicture ? identity.accountPicture : current->accountPicture;
  next.tokenPlane = storage::TokenPlane::device;
  next.accountToken = std::move(accountToken);
  next.accountRefresh = std::move(accountRefresh);
  Status saved = co_await store_->save(next);
  if (!saved) co_return std::move(saved).error().context("attach the account");
  snapshot_.set(std::move(next));
  co_return true;
}

async::Task<V2UpgradeOutcome> SessionController::upgradeToV2(bool includeKeyOnly) {
  const auto& current = snapshot_.value();
  if (!current) co_return V2UpgradeOutcome::notNeeded;
  if (current->tokenPlane == storage::TokenPlane::device) co_return V2UpgradeOutcome::onDevicePlane;
  // A key-only session migrates only on request: with includeKeyOnly false and no account the
  // answer is notNeeded.
  const bool keyOnlyWanted = includeKeyOnly && !current->accessKeyId.isEmpty();
  if (!current->hasAccount() && !keyOnlyWanted) co_return V2UpgradeOutcome::notNeeded;
  co_return co_await migrateInTransition(*current);
}

// The session is taken by value, so the coroutine keeps its own copy across the migrate call.
async::Task<V2UpgradeOutcome> SessionController::migrateInTransition(storage::PersistedSession current) {
  api::AuthTransitionScope transition(*apiClient_);
  auto answer = co_await authV2_->migrate();
  // Any failure alternative counts as transient; a present but empty optional means the server
  // turned migration off.
  auto* migrated = std::get_if<std::optional<api::MigrateResult>>(&answer);
  if (migrated == nullptr) co_return V2UpgradeOutcome::transientFailure;
  if (!*migrated) co_return V2UpgradeOutcome::disabled;

  const api::MigrateResult& tokens = **migrated;
  storage::PersistedSession::Tokens update;
  update.sessionToken = tokens.deviceToken;
  update.refreshToken = tokens.deviceRefreshToken;
  update.tokenPlane = storage::TokenPlane::device;
  update.accountToken = tokens.accountToken;
  update.accountRefresh = tokens.accountRefreshToken;
  storage::PersistedSession next = current.copyWithTokens(update);
  // On a failed save the snapshot stays on the legacy plane, and a later upgrade can try again.
  if (!co_await store_->save(next)) co_return V2UpgradeOutcome::transientFailure;
  snapshot_.set(std::move(next));
  co_return V2UpgradeOutcome::onDevicePlane;
}

}  // namespace qor::session
