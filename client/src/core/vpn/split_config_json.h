// A split configuration written by hand as one JSON object, for support tools:
//   {"mode": "default_vpn" | "default_direct", "bypass_ru": true,
//    "url_rules": [UrlRule JSON...], "app_rules": [AppRule JSON...]}
// Absent members take the settings' defaults. Unlike the stored lists, a mistake is
// reported rather than skipped: the person typing it wants to know.
#pragma once

#include "core/vpn/split_tunnel.h"
#include "core/vpn/vpn_json.h"
#include "error.h"

namespace qor::vpn {

Result<SplitTunnelConfig> splitConfigFromJson(const Json& object);

}  // namespace qor::vpn
