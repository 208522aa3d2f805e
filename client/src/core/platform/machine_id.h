// The machine's stable identifier, which the device fingerprint is derived from: the
// registry value HKLM\SOFTWARE\Microsoft\Cryptography\MachineGuid on Windows and
// /etc/machine-id on Linux. Both survive reboots and change only on reinstallation.
#pragma once

#include <string>

#include "error.h"

namespace qor::client::platform {

// The identifier as text (trimmed); an error when it is missing, unreadable or empty.
Result<std::string> readMachineId();

}  // namespace qor::client::platform
