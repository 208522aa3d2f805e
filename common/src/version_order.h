// Ordering of release versions ("0.1.65", "0.2", "0.1.66-rc1"): what the client offers
// as an update and what the agent agrees to install are decided by this one rule.
#pragma once

#include <string_view>

namespace qor {

// True when version `a` is newer than `b`. A pre-release suffix (from the first "-")
// is dropped, the rest is compared part by part at the dots over the longer of the two,
// a missing part or one that is not a decimal number counting as 0. So "0.1.65" equals
// "0.1.65.0", and "0.1.65-rc1" equals "0.1.65": a release candidate is never offered
// over the release it precedes.
bool is_newer_version(std::string_view a, std::string_view b);

}  // namespace qor
