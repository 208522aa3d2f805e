/*
 * Carries out key switches for the switch-key sheet. It changes the session's key on the service,
 * persists the new token, and updates the shared session snapshot and access binding. It records
 * the key locally, runs the injected activator, and reports its stages through progress. Two paths
 * exist. switchToKey checks a catalog entry, retries the switch call, and takes the tunnel down
 * only after the call succeeds, reconnecting afterwards if it had been connected. switchToKeyById
 * disconnects first, makes a single call, and never reconnects.
 */
#include "core/redeem/key_switch.h"

#include <QtCore/QDateTime>

namespace qor::redeem {
namespace {

// Connecting and error states count too, so a half-open or failed tunnel is also torn down before
// the key changes.
bool mustDisconnect(const vpn::VpnState& state) {
  return std::holds_alternative<vpn::VpnConnected>(state) || std::holds_alternative<vpn::VpnConnecting>(state) ||
         std::holds_alternative<vpn::VpnError>(state);
}

// Only network and service-unavailable errors are worth another attempt; others, such as forbidden
// or gone, are returned at once.
bool retryable(const api::MeApiError& error) {
  return std::holds_alternative<api::MeNetworkError>(error) ||
         std::holds_alternative<api::MeServiceUnavailableError>(error);
}

}  // namespace

QString switchStageName(SwitchStage stage) {
  switch (stage) {
    case SwitchStage::disconnecting: return QStringLiteral("disconnecting");
    case SwitchStage::switching: return QStringLiteral("switching");
    case SwitchStage::preparing: return QStringLiteral("preparing");
  }
  // Reached only for a value outside the enum; it yields an empty name.
  return {};
}

QString switchErrorText(const api::MeApiError& error) {
  if (const auto* forbidden = std::get_if<api::MeForbiddenError>(&error)) {
    // Forbidden errors have a specific text only for this one reason; any other reason gets the
    // generic access-denied text.
    if (forbidden->reason == QLatin1String("bound_to_other_device")) {
      return QStringLiteral("Этот ключ привязан к другому устройству. Войди под тем же TG на нужном устройстве.");
    }
    return QStringLiteral("Доступ запрещён");
  }
  if (const auto* gone = std::get_if<api::MeGoneError>(&error)) {
    // An expired reason gets the expired text; any other reason gets the revoked text.
    return gone->reason == QLatin1String("expired") ? QStringLiteral("Ключ истёк") : QStringLiteral("Ключ отозван");
  }
  if (std::holds_alternative<api::MeBadRequestError>(error)) return QStringLiteral("Некорректный запрос");
  if (std::holds_alternative<api::MeNetworkError>(error)) return QStringLiteral("Нет связи. Проверь интернет.");
  if (std::holds_alternative<api::MeUnauthorizedError>(error)) return QStringLiteral("Сессия истекла. Перелогинься.");
  // Covers every remaining error kind, service-unavailable included.
  return QStringLiteral("Не удалось переключить ключ");
}

bool isSwitchable(const api::MeKey& key) {
  return key.status == QLatin1String("active") && (!key.boundDevice || key.boundDevice->isCurrentDevice);
}

KeySwitcher::KeySwitcher(KeySwitchDeps deps) : deps_(std::move(deps)) {
  // Real pauses are used unless deps supplied a sleeper.
  if (!deps_.sleeper) deps_.sleeper = health::realSleeper();
}

// Only a service error is mapped to its own text; an Error or an empty failure gets
// kSwitchUnexpectedText.
SwitchOutcome KeySwitcher::failed(const StepFailure& failure, const QString& keyId) {
  if (const auto* api = std::get_if<api::MeApiError>(&failure)) return SwitchFailed{switchErrorText(*api), keyId};
  return SwitchFailed{QString::fromUtf8(kSwitchUnexpectedText), keyId};
}

// At most three calls. If the first two fail with retryable errors, it waits 400 ms after the
// first and 1200 ms after the second. The third result is returned whatever it is.
async::Task<api::MeResult<api::SwitchKeyResult>> KeySwitcher::switchWithRetry(const QString& keyId) {
  const std::chrono::milliseconds pauses[] = {std::chrono::milliseconds(400), std::chrono::milliseconds(1200)};
  for (int attempt = 0;; ++attempt) {
    auto result = co_await deps_.me->switchKey(keyId);
    const auto* error = std::get_if<api::MeApiError>(&result);
    if (error == nullptr || !retryable(*error) || attempt == 2) co_return result;
    co_await deps_.sleeper->sleep(pauses[attempt]);
  }
}

async::Task<QString> KeySwitcher::storedFingerprint() {
  auto stored = co_await deps_.store->readFingerprint();
  // An empty string stands for both a failed read and no stored fingerprint.
  co_return stored && *stored ? **stored : QString();
}

void KeySwitcher::record(access::LocalActivatedKey key) {
  // The local record is for later; the switch does not wait for it.
  async::spawn(this, deps_.activatedKeys->upsert(std::move(key)), [](Status) {});
}

// The token is persisted first. The in-memory snapshot changes only after a successful store, and
// only if a session snapshot exists.
async::Task<Status> KeySwitcher::storeSwitch(const api::SwitchKeyResult& result) {
  storage::SessionStore::TokenUpdate update;
  update.currentAccessKeyId = result.currentAccessKeyId;
  Status stored = co_await deps_.store->updateTokens(result.accessToken, update);
  if (!stored) co_return stored;
  if (const auto& current = deps_.snapshot->value()) {
    storage::PersistedSession::Tokens tokens;
    tokens.sessionToken = result.accessToken;
    tokens.accessKeyId = result.currentAccessKeyId;
    deps_.snapshot->set(current->copyWithTokens(tokens));
  }
  co_return Status{};
}

async::Task<std::optional<api::MeAccessKey>> KeySwitcher::bindCurrentKey() {
  auto current = co_await deps_.me->getAccessKey();
  const auto* key = std::get_if<api::MeAccessKey>(&current);
  // Any answer other than a key, errors included, leaves the binding untouched.
  if (key == nullptr) co_return std::nullopt;
  deps_.binding->set(access::accessBindingFromKey(*key));
  co_return *key;
}

async::Task<SwitchOutcome> KeySwitcher::switchToKey(access::KeyCatalogEntry entry) {
  const auto& session = deps_.snapshot->value();
  // The current key, whether flagged in the catalog or matching the session's key id, closes the
  // sheet with switched false and sends no request.
  if (entry.isCurrent || (session && entry.accessKeyId == session->accessKeyId)) co_return SwitchClosed{false};
  const QString keyId = entry.accessKeyId;

  // Without a server key, only the catalog status decides.
  const bool switchable = entry.serverKey ? isSwitchable(*entry.serverKey) : entry.status == QLatin1String("active");
  if (!switchable) {
    // The messages are checked in order: not active, then bound to another device, then a generic
    // refusal.
    if (entry.status != QLatin1String("active")) co_return SwitchFailed{QStringLiteral("Ключ не активен"), keyId};
    if (entry.serverKey && entry.serverKey->boundDevice && !entry.serverKey->boundDevice->isCurrentDevice) {
      co_return SwitchFailed{QStringLiteral("Ключ привязан к другому устройству"), keyId};
    }
    co_return SwitchFailed{QStringLiteral("Ключ недоступен для переключения"), keyId};
  }

  // The VPN state is read before the switch call, so reconnecting follows the state from before
  // the switch. Reconnecting is chosen only when the tunnel was fully connected.
  const vpn::VpnState before = deps_.vpn->state().value();
  const bool disconnect = mustDisconnect(before);
  const bool reconnect = std::holds_alternative<vpn::VpnConnected>(before);
  Q_EMIT progress(keyId, SwitchStage::switching);

  // The switch is called before disconnecting, so a failed switch leaves the tunnel as it was.
  auto switched = co_await switchWithRetry(keyId);
  if (auto* error = std::get_if<api::MeApiError>(&switched)) co_return failed(*error, keyId);
  if (auto* error = std::get_if<Error>(&switched)) co_return failed(*error, keyId);
  const api::SwitchKeyResult result = std::get<api::SwitchKeyResult>(switched);

  if (disconnect) {
    Q_EMIT progress(keyId, SwitchStage::disconnecting);
    co_await deps_.vpn->disconnect();  // publishes its own failures; the switch goes on
    Q_EMIT progress(keyId, SwitchStage::switching);
  }

  const QDateTime now = QDateTime::currentDateTimeUtc();
  access::LocalActivatedKey local;
  local.accessKeyId = keyId;
  local.deviceFingerprint = co_await storedFingerprint();
  local.activatedAt = now;
  local.lastSeenAt = now;
  local.code = entry.code;
  local.plan = entry.plan;
  local.validUntil = entry.validUntilOrUnknown();
  local.status = entry.status;
  // Recorded from catalog data before the session is stored, so the local record is written even
  // if storing fails below.
  record(std::move(local));

  Status stored = co_await storeSwitch(result);
  if (!stored) co_return failed(std::move(stored).error(), keyId);

  access::AccessBinding fromEntry;
  fromEntry.status = access::accessBindingStatusFromServer(entry.status);
  fromEntry.plan = entry.plan;
  fromEntry.validUntil = entry.validUntilOrUnknown();
  fromEntry.code = entry.code;
  // A provisional binding built from the catalog entry; bindCurrentKey below replaces it when the
  // service answers with the key.
  deps_.binding->set(fromEntry);

  if (deps_.refreshCatalog) deps_.refreshCatalog();
  Q_EMIT progress(keyId, SwitchStage::preparing);
  // An unready profile does not fail the switch; connecting deals with it.
  if (deps_.activate) co_await deps_.activate();

  co_await bindCurrentKey();
  if (deps_.invalidateProfile) deps_.invalidateProfile();
  // Not awaited: the outcome is SwitchClosed{true} whatever the reconnect does.
  if (reconnect) async::spawn(this, deps_.vpn->connect());
  co_return SwitchClosed{true};
}

async::Task<SwitchOutcome> KeySwitcher::switchToKeyById(QString keyId) {
  const bool disconnect = mustDisconnect(deps_.vpn->state().value());
  // Disconnecting comes before the switch call here, so a failed switch still leaves the tunnel
  // down.
  Q_EMIT progress(keyId, disconnect ? SwitchStage::disconnecting : SwitchStage::switching);
  if (disconnect) {
    co_await deps_.vpn->disconnect();
    Q_EMIT progress(keyId, SwitchStage::switching);
  }

  // One call, without the retries of the catalog path.
  auto switched = co_await deps_.me->switchKey(keyId);
  if (auto* error = std::get_if<api::MeApiError>(&switched)) co_return failed(*error, keyId);
  if (auto* error = std::get_if<Error>(&switched)) co_return failed(*error, keyId);
  const api::SwitchKeyResult result = std::get<api::SwitchKeyResult>(switched);
  Status stored = co_await storeSwitch(result);
  if (!stored) co_return failed(std::move(stored).error(), keyId);

  const QString fingerprint = co_await storedFingerprint();
  const QDateTime now = QDateTime::currentDateTimeUtc();
  access::LocalActivatedKey local;
  local.accessKeyId = keyId;
  local.deviceFingerprint = fingerprint;
  local.activatedAt = now;
  local.lastSeenAt = now;
  local.status = QStringLiteral("active");
  // A first record with only what is known locally, then a second one below enriched from the
  // service's key answer if it arrives.
  record(local);

  if (auto current = co_await bindCurrentKey()) {
    local.code = current->code;
    local.plan = current->plan;
    local.validUntil = current->validUntil;
    local.status = current->status;
    record(local);
  }

  if (deps_.refreshCatalog) deps_.refreshCatalog();
  Q_EMIT progress(keyId, SwitchStage::preparing);
  if (deps_.activate) co_await deps_.activate();
  // The binding is read again after activation, so it reflects the key's state once enrolment has
  // run.
  co_await bindCurrentKey();
  if (deps_.invalidateProfile) deps_.invalidateProfile();
  // Unlike switchToKey, this path never reconnects the tunnel.
  co_return SwitchClosed{true};
}

}  // namespace qor::redeem
