// How a way in ended, as the exit code of every `qorctl signin ...` and of `switch-key`.
// Scripts branch on these, so one table serves all of them. The codes below 10 keep the
// meaning they have for every qorctl command; `up` owns 10 to 19; sign-in owns 20 to 29;
// `update` owns 30 to 39.
#pragma once

#include "command_table.h"

namespace qor::client::qorctl {

enum SigninExit : int {
  kSigninDone = kExitOk,                       // signed in, enrolled or switched (or already on the key)
  kSigninBadArgument = kExitUsage,             // bad arguments, a code of the wrong form, an unknown key
  kSigninSessionUnusable = kExitLocalFailure,  // no stored session, or it could not be read or stored
  kSigninFailed = 20,       // the service refused or the flow failed; the last JSON line says why
  kSigninNotEnrolled = 21,  // signed in on the key, but this device is not enrolled yet: retry later
  kSigninCancelled = 22,    // stopped by Ctrl+C or a termination request; what is stored is whole
};

// The rows of the table as `qorctl signin --help` and `switch-key --help` show them.
inline constexpr char kSigninExitHelp[] =
    "Exit codes: 0 done, 1 a bad argument (nothing sent), 5 no usable stored session,\n"
    "20 refused or failed (the last line says why), 21 signed in but this device is not\n"
    "enrolled yet, 22 cancelled (Ctrl+C or SIGTERM; what is stored stays whole).";

}  // namespace qor::client::qorctl
