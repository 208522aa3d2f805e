/*
 * Builds one key list from the device call and, when the session has an account token, from the
 * account call running beside it. The device result decides success: its error is returned
 * unchanged, and the account result counts only when it has keys. Account keys not already present
 * by id are appended and the whole list is re-sorted.
 */
#include "core/account/merged_keys.h"

#include <algorithm>

#include "core/async/shared_outcome.h"

namespace qor::account {
namespace {

// Sort ranks: active 0, expired 1, and any other status, inactive and revoked included, 2.
int statusRank(const QString& status) {
  if (status == QLatin1String("active")) return 0;
  if (status == QLatin1String("expired")) return 1;
  return 2;
}

// The account call runs beside the device call; its outcome is collected here.
async::Task<void> collectAccountKeys(api::AuthV2Api& v2,
                                     std::shared_ptr<async::SharedOutcome<std::optional<QList<api::MeKey>>>> out) {
  out->set(co_await v2.getAccountKeys());
}

}  // namespace

QList<api::MeKey> mergeKeys(QList<api::MeKey> deviceKeys, const std::optional<QList<api::MeKey>>& accountKeys) {
  if (!accountKeys || accountKeys->isEmpty()) return deviceKeys;
  for (const api::MeKey& key : *accountKeys) {
    const bool known = std::any_of(deviceKeys.cbegin(), deviceKeys.cend(),
                                   [&](const api::MeKey& k) { return k.accessKeyId == key.accessKeyId; });
    if (!known) deviceKeys.append(key);
  }
  std::stable_sort(deviceKeys.begin(), deviceKeys.end(), [](const api::MeKey& a, const api::MeKey& b) {
    if (a.isCurrent != b.isCurrent) return a.isCurrent;
    if (statusRank(a.status) != statusRank(b.status)) return statusRank(a.status) < statusRank(b.status);
    // Keys equal in current flag and rank put the later valid-until first; the sort is stable, so
    // full ties keep their order.
    return a.validUntil > b.validUntil;
  });
  return deviceKeys;
}

async::Task<api::MeResult<QList<api::MeKey>>> fetchMergedKeys(api::MeApi& me, api::AuthV2Api& v2,
                                                              std::optional<storage::PersistedSession> session) {
  std::shared_ptr<async::SharedOutcome<std::optional<QList<api::MeKey>>>> account;
  // A guard object owns the side call, so it ends with this call if the caller goes away.
  QObject sideCalls;
  // Started before the device call so both requests are in flight together; the shared outcome
  // carries the account result back.
  if (session && session->hasAccountToken()) {
    account = std::make_shared<async::SharedOutcome<std::optional<QList<api::MeKey>>>>();
    async::spawn(&sideCalls, collectAccountKeys(v2, account));
  }
  auto device = co_await me.getKeys();
  std::optional<QList<api::MeKey>> accountKeys;
  // Awaited even when the device call failed, so the side call has finished before sideCalls goes
  // out of scope.
  if (account) accountKeys = co_await account->wait();
  auto* keys = std::get_if<QList<api::MeKey>>(&device);
  if (keys == nullptr) co_return device;
  co_return mergeKeys(std::move(*keys), accountKeys);
}

}  // namespace qor::account
