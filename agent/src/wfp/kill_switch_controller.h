// Owns whether the kill-switch is engaged. Engaging (filters per OS) arrives with the
// kill-switch itself; until then the controller is never engaged.
#pragma once

#include <mutex>

namespace qor::agent::wfp {

class KillSwitchController {
 public:
  [[nodiscard]] bool is_engaged() const;
  // Releases whatever is engaged; warns when nothing was.
  void disengage();

 private:
  mutable std::mutex mu_;
  bool engaged_ = false;
};

}  // namespace qor::agent::wfp
