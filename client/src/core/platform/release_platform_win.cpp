#include "core/platform/release_platform.h"

namespace qor::client::platform {

std::string_view releasePlatform() { return "windows"; }

}  // namespace qor::client::platform
