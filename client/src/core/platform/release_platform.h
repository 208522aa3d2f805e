// Which build of the client a release announcement is for: the platform segment of the
// update addresses ("/client/updates/<platform>/latest"). The server keeps one release
// line per operating system, and a client must never be offered another system's package.
#pragma once

#include <string_view>

namespace qor::client::platform {

// "windows" on Windows, "linux" on Linux.
std::string_view releasePlatform();

}  // namespace qor::client::platform
