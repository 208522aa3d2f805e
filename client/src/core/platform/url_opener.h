// Hands a link to the desktop: the registered browser or application opens it outside
// this process. Both calls block briefly while the desktop's helper starts.
#pragma once

#include <string>

namespace qor::client::platform {

// Whether some application is registered for the scheme ("tg", "https"). False when
// the system cannot tell.
bool canOpenScheme(const std::string& scheme);
// False when the desktop refused the link or its helper could not be started.
bool openExternalUrl(const std::string& url);

}  // namespace qor::client::platform
