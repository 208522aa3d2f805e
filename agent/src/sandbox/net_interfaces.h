// The one question the profile guard asks the host's network stack: does an interface of
// this name exist? On Linux the name is the kernel's interface name; on Windows it is
// the interface alias, the name the tunnel adapter is created with and the kill-switch
// looks the tunnel up by.
#pragma once

#include <string>

#include "error.h"

namespace qor::agent::sandbox {

// True when an interface of that name exists now; an Error when the host could not say.
Result<bool> interface_exists(const std::string& name);

}  // namespace qor::agent::sandbox
