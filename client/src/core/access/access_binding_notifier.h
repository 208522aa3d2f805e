// The holder of the access binding that screens and controllers watch. It starts as
// `unbound` (or `validating` when start-up restored a session) and is set by redeem,
// sign-in, session validation, the local wipe of a sign-out and key switching.
#pragma once

#include "core/access/access_binding.h"
#include "core/state/observable.h"

namespace qor::access {

using AccessBindingNotifier = state::Observable<AccessBinding>;

}  // namespace qor::access
