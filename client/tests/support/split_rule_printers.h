// Split-tunnel rules print as their JSON form in failure messages.
#pragma once

#include <ostream>

#include "core/vpn/split_types.h"

namespace qor::vpn {
inline void PrintTo(const UrlRule& r, std::ostream* os) { *os << json::dump_compact(toJson(r)); }
inline void PrintTo(const AppRule& r, std::ostream* os) { *os << json::dump_compact(toJson(r)); }
}  // namespace qor::vpn
