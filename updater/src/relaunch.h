// Starting the client again for the person at the console, as that person, once the new
// release is in place. The updater runs with system rights and is not in anyone's
// session, so it has to find the console's user and borrow that user's identity and
// environment.
#pragma once

#include <filesystem>
#include <memory>

#include "error.h"

namespace qor::updater {

class Relauncher {
 public:
  virtual ~Relauncher() = default;
  // Starts `ui_exe` in `install_dir` and does not wait for it. Fails with "no active
  // console session" when nobody is at the console.
  virtual Status relaunch(const std::filesystem::path& ui_exe, const std::filesystem::path& install_dir) = 0;
};

std::unique_ptr<Relauncher> make_system_relauncher();

}  // namespace qor::updater
