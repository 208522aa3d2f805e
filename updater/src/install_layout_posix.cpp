/*
 * The Linux names: the client at the install root, the agent under agent/, and the engine
 * sing-box.
 */
#include "install_layout.h"

namespace qor::updater {

InstallLayout install_layout() {
  return {"qor_client", std::filesystem::path("agent") / "qor-agent", "qor_client", "qor-agent",
          "sing-box"};
}

}  // namespace qor::updater
