// The client's own version, fixed at build time from the project version. It is shown
// in the sidebar, compared with announced releases and sent with diagnostics reports.
#pragma once

#include <string_view>

namespace qor::client {

inline constexpr std::string_view kClientVersion = QOR_CLIENT_VERSION;

}  // namespace qor::client
