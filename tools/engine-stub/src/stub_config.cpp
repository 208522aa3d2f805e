#include "stub_config.h"

#include <charconv>

#include "json_util.h"

namespace qor::engine_stub {
namespace {

using qor::json::Json;

const Json* find_tun_inbound(const Json& config) {
  auto it = config.find("inbounds");
  if (it == config.end() || !it->is_array()) return nullptr;
  for (const auto& inbound : *it) {
    const std::string* type = qor::json::get_string(inbound, "type");
    if (type != nullptr && *type == "tun") return &inbound;
  }
  return nullptr;
}

Result<Controller> parse_controller(const Json& clash_api) {
  const std::string* address = qor::json::get_string(clash_api, "external_controller");
  if (address == nullptr) return Error("clash_api.external_controller is missing");
  auto colon = address->rfind(':');
  if (colon == std::string::npos || colon == 0) {
    return Error("clash_api.external_controller is not host:port: " + *address);
  }
  Controller c;
  c.host = address->substr(0, colon);
  if (c.host.size() > 2 && c.host.front() == '[' && c.host.back() == ']') {
    c.host = c.host.substr(1, c.host.size() - 2);
  }
  std::string_view port = std::string_view(*address).substr(colon + 1);
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), c.port);
  if (ec != std::errc() || end != port.data() + port.size()) {
    return Error("clash_api.external_controller has a bad port: " + *address);
  }
  if (const std::string* secret = qor::json::get_string(clash_api, "secret")) c.secret = *secret;
  return c;
}

}  // namespace

Result<StubConfig> parse_config(std::string_view text) {
  auto parsed = qor::json::parse(text);
  if (!parsed) return std::move(parsed).error().context("decode config");
  const Json& config = *parsed;
  if (!config.is_object()) return Error("decode config: not a JSON object");
  const Json* tun = find_tun_inbound(config);
  if (tun == nullptr) return Error("config has no tun inbound");
  StubConfig out;
  if (const std::string* name = qor::json::get_string(*tun, "interface_name")) {
    out.interface_name = *name;
  }
  const Json* experimental = qor::json::get_object(config, "experimental");
  const Json* clash = experimental ? qor::json::get_object(*experimental, "clash_api") : nullptr;
  if (clash != nullptr) {
    auto controller = parse_controller(*clash);
    if (!controller) return std::move(controller).error();
    out.controller = std::move(*controller);
  }
  return out;
}

}  // namespace qor::engine_stub
