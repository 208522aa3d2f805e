#include "core/vpn/clash_endpoint.h"

#include <QRandomGenerator>

#include <array>
#include <cstdint>

#include "hex.h"

namespace qor::vpn {
namespace {

constexpr int kBasePort = 20000;
constexpr int kPortRange = 20000;
constexpr std::size_t kSecretBytes = 20;

}  // namespace

ClashApiEndpoint ClashApiEndpoint::random() {
  // system() reads the operating system's cryptographic generator on every call.
  QRandomGenerator* secure = QRandomGenerator::system();
  std::array<std::uint8_t, kSecretBytes> bytes{};
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(secure->bounded(256));
  return ClashApiEndpoint{kBasePort + static_cast<int>(secure->bounded(kPortRange)), to_hex(bytes)};
}

Json ClashApiEndpoint::toExperimental() const {
  return Json::object({{"external_controller", "127.0.0.1:" + std::to_string(port)},
                       {"secret", secret}});
}

std::string ClashApiEndpoint::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port); }

}  // namespace qor::vpn
