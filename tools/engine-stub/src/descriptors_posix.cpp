#include <dirent.h>

#include <cstdlib>
#include <set>

#include "descriptors.h"

namespace qor::engine_stub {

std::optional<std::string> inherited_descriptors() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return std::nullopt;
  std::set<int> fds;
  // The listing's own descriptor is the only one opened since start.
  const int own = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    if (fd != own) fds.insert(fd);
  }
  ::closedir(dir);
  std::string out;
  for (int fd : fds) out += (out.empty() ? "" : " ") + std::to_string(fd);
  return out;
}

}  // namespace qor::engine_stub
