#include "core/vpn/desktop_entries.h"
#include "core/vpn/installed_apps.h"

namespace qor::vpn {

std::vector<InstalledApp> loadInstalledApps(const AppIconRenderer* renderer) {
  IconDecoder render;
  if (renderer) render = [renderer](const std::string& icon) { return renderer->renderPng(icon); };
  return finishInstalledApps(scanDesktopEntries(xdgDataDirs()), render);
}

}  // namespace qor::vpn
