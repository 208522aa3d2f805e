// Ending every process of a program by its name, forcefully: what is left of the client,
// the agent and the engine must not hold the files about to be replaced.
#pragma once

#include <memory>
#include <string>

#include "error.h"

namespace qor::updater {

class ProcessKiller {
 public:
  virtual ~ProcessKiller() = default;
  // Kills every process whose program is `image`; with `with_children`, also every
  // process they started. Finding none is success.
  virtual Status kill_by_name(const std::string& image, bool with_children) = 0;
};

// Windows: %SystemRoot%\System32\taskkill.exe /F [/T] /IM {image}.
// Linux: a scan of /proc (see process_killer_linux.cpp).
std::unique_ptr<ProcessKiller> make_system_process_killer();

}  // namespace qor::updater
