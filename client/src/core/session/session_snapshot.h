// The current session as screens and controllers see it. Its first value is the session
// restored at start-up; every flow that saves or wipes the session sets it afterwards.
// A token refresh does not: requests always read the token from the store.
#pragma once

#include <optional>

#include "core/state/observable.h"
#include "core/storage/persisted_session.h"

namespace qor::session {

using SessionSnapshotNotifier = state::Observable<std::optional<storage::PersistedSession>>;

}  // namespace qor::session
