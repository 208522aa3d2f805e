// The account's keys as one list: the device's own keys, then the account's other keys
// when the session carries an account token. Shared by the linked-keys state and key
// switching.
#pragma once

#include <QtCore/QList>

#include <optional>

#include "core/api/auth_v2_api.h"
#include "core/api/me_api.h"
#include "core/storage/persisted_session.h"

namespace qor::account {

// Without account keys (none asked for, a failure, an empty list) the device keys come in
// the server's order; otherwise every account key that is not a device key is added and
// the whole list sorted: current first, then active, expired, the rest, then the later
// valid-until first.
async::Task<api::MeResult<QList<api::MeKey>>> fetchMergedKeys(api::MeApi& me, api::AuthV2Api& v2,
                                                              std::optional<storage::PersistedSession> session);

// The merge itself, for a device list and what the account call gave.
QList<api::MeKey> mergeKeys(QList<api::MeKey> deviceKeys, const std::optional<QList<api::MeKey>>& accountKeys);

}  // namespace qor::account
