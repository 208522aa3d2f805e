#include <net/if.h>

#include <cerrno>

#include "sandbox/net_interfaces.h"

namespace qor::agent::sandbox {

Result<bool> interface_exists(const std::string& name) {
  if (::if_nametoindex(name.c_str()) != 0) return true;
  // ENODEV: no such interface (also a name too long to be one).
  if (errno == ENODEV || errno == ENXIO) return false;
  return Error(errno_text(errno)).context("look up network interface " + name);
}

}  // namespace qor::agent::sandbox
