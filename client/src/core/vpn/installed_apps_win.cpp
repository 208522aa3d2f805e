#include "core/platform/installed_apps_scan.h"
#include "core/vpn/installed_apps.h"

namespace qor::vpn {

std::vector<InstalledApp> loadInstalledApps(const AppIconRenderer* /*renderer*/) {
  // The scan renders the icons itself, as Base64 PNG.
  auto output = client::platform::runInstalledAppsScan();
  if (!output.ok()) return {};
  return finishInstalledApps(decodeScanOutput(*output), decodeBase64Icon);
}

}  // namespace qor::vpn
