// Windows: the taskbar's notification area serves every tray icon; nothing to name.
#include "desktop/tray_host.h"

namespace qor::desktop {

std::optional<QString> trayHostName() { return std::nullopt; }

}  // namespace qor::desktop
