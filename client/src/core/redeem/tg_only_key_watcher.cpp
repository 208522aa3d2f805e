/*
 * Runs a timer only while the binding is unbound and the session has a Telegram user, and
 * re-checks this whenever either notifier changes. Each tick starts at most one bind attempt. The
 * attempt fetches the merged key list, picks the first active key that no other device holds,
 * switches the session to it, records it locally, publishes the new tokens and binding, runs the
 * activator, and finally replaces the binding with the server's view. Only a finished attempt
 * stops the timer from the tick; a failed one waits for the next period.
 */
#include "core/redeem/tg_only_key_watcher.h"

#include <QtCore/QDateTime>

#include "core/account/merged_keys.h"

namespace qor::redeem {

TgOnlyKeyWatcher::TgOnlyKeyWatcher(TgOnlyKeyWatcherDeps deps) : deps_(std::move(deps)) {
  timer_.setInterval(deps_.period);
  connect(&timer_, &QTimer::timeout, this, &TgOnlyKeyWatcher::onTick);
  connect(deps_.binding, &access::AccessBindingNotifier::changed, this, &TgOnlyKeyWatcher::evaluate);
  connect(deps_.snapshot, &session::SessionSnapshotNotifier::changed, this, &TgOnlyKeyWatcher::evaluate);
  // Checked once at construction, so a watcher created while already unbound starts without
  // waiting for a change.
  evaluate();
}

void TgOnlyKeyWatcher::evaluate() {
  const auto& session = deps_.snapshot->value();
  const bool wanted = deps_.binding->value().status == access::AccessBindingStatus::unbound && session &&
                      session->hasTelegram();
  if (!wanted) {
    timer_.stop();
  } else if (!timer_.isActive()) {
    timer_.start();
  }
}

void TgOnlyKeyWatcher::onTick() {
  // An attempt can outlast the period; busy_ drops the ticks that arrive meanwhile. tick() clears
  // it after the attempt, whatever its result.
  if (busy_) return;
  busy_ = true;
  async::spawn(this, tick());
}

async::Task<void> TgOnlyKeyWatcher::tick() {
  const bool done = co_await bindFirstUsableKey();
  busy_ = false;
  if (done) timer_.stop();
}

async::Task<bool> TgOnlyKeyWatcher::bindFirstUsableKey() {
  const auto session = deps_.snapshot->value();
  // Re-checked because the state may have changed since the tick fired; stopping here also covers
  // a change the notifiers did not report.
  if (deps_.binding->value().status != access::AccessBindingStatus::unbound || !session || !session->hasTelegram()) {
    timer_.stop();
    co_return false;
  }
  auto keys = co_await account::fetchMergedKeys(*deps_.me, *deps_.v2, session);
  const auto* list = std::get_if<QList<api::MeKey>>(&keys);
  if (list == nullptr) co_return false;
  const api::MeKey* usable = nullptr;
  for (const api::MeKey& key : *list) {
    // From [expired, active held by another device, active unbound] this picks the third; a key
    // held by this device also counts.
    if (key.status == QLatin1String("active") && (!key.boundDevice || key.boundDevice->isCurrentDevice)) {
      usable = &key;
      break;
    }
  }
  if (usable == nullptr) co_return false;
  const api::MeKey key = *usable;

  // Any failure from here on is left for the next tick to try again.
  auto switched = co_await deps_.me->switchKey(key.accessKeyId);
  const auto* result = std::get_if<api::SwitchKeyResult>(&switched);
  if (result == nullptr) co_return false;
  storage::SessionStore::TokenUpdate update;
  update.currentAccessKeyId = result->currentAccessKeyId;
  if (!co_await deps_.store->updateTokens(result->accessToken, update)) co_return false;

  auto fingerprint = co_await deps_.store->readFingerprint();
  const QDateTime now = QDateTime::currentDateTimeUtc();
  access::LocalActivatedKey local;
  local.accessKeyId = key.accessKeyId;
  // Empty when the read failed or found no fingerprint.
  local.deviceFingerprint = fingerprint && *fingerprint ? **fingerprint : QString();
  local.activatedAt = now;
  local.lastSeenAt = now;
  local.code = key.code;
  local.plan = key.plan;
  local.validUntil = key.validUntil;
  local.status = key.status;
  // The local record is written on its own and its status is ignored, so a failed write never
  // undoes the bind.
  async::spawn(this, deps_.activatedKeys->upsert(std::move(local)), [](Status) {});

  if (const auto& current = deps_.snapshot->value()) {
    storage::PersistedSession::Tokens tokens;
    tokens.sessionToken = result->accessToken;
    tokens.accessKeyId = result->currentAccessKeyId;
    deps_.snapshot->set(current->copyWithTokens(tokens));
  }
  access::AccessBinding fromKey;
  fromKey.status = access::accessBindingStatusFromServer(key.status);
  fromKey.plan = key.plan;
  fromKey.validUntil = key.validUntil;
  fromKey.code = key.code;
  // This first binding comes from the list entry, so the UI changes at once; it is replaced after
  // activation below.
  deps_.binding->set(fromKey);

  if (deps_.activate) co_await deps_.activate();
  auto current = co_await deps_.me->getAccessKey();
  if (const auto* k = std::get_if<api::MeAccessKey>(&current)) {
    deps_.binding->set(access::accessBindingFromKey(*k));
  } else {
    access::AccessBinding active;
    active.status = access::AccessBindingStatus::active;
    deps_.binding->set(active);
  }
  if (deps_.invalidateProfile) deps_.invalidateProfile();
  if (deps_.invalidateLinkedKeys) deps_.invalidateLinkedKeys();
  Q_EMIT bound(key.accessKeyId);
  co_return true;
}

}  // namespace qor::redeem
