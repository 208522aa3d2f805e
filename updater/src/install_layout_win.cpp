/*
 * The Windows names, with .exe. Paths are built from wide strings, so no narrow conversion is
 * involved.
 */
#include "install_layout.h"

namespace qor::updater {

InstallLayout install_layout() {
  return {L"qor_client.exe", std::filesystem::path(L"agent") / L"QOR.Agent.exe", "qor_client.exe",
          "QOR.Agent.exe", "sing-box.exe"};
}

}  // namespace qor::updater
