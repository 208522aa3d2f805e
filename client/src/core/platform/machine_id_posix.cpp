#include "core/platform/machine_id.h"

#include <cerrno>
#include <fstream>
#include <string>

namespace qor::client::platform {

Result<std::string> readMachineId() {
  // systemd's documented location; the D-Bus copy is a fallback for systems without it.
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    std::ifstream in(path);
    if (!in) continue;
    std::string id;
    std::getline(in, id);
    while (!id.empty() && (id.back() == ' ' || id.back() == '\r' || id.back() == '\t')) id.pop_back();
    if (!id.empty()) return id;
  }
  return Error("no machine id in /etc/machine-id or /var/lib/dbus/machine-id");
}

}  // namespace qor::client::platform
