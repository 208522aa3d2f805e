#include "core/platform/desktop_entries.h"
#include "core/platform/installed_apps_scan.h"

namespace qor::client::platform {

AppScan scanInstalledApps() { return {scanDesktopEntries(xdgDataDirs()), IconForm::desktopIcon}; }

}  // namespace qor::client::platform
