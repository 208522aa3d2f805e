#include <fmt/format.h>

#include "random.h"
#include "wfp/wfp_api.h"

namespace qor::agent::wfp {

Result<Guid> random_guid() {
  std::array<std::uint8_t, 16> b{};
  if (Status st = random_bytes(b); !st) return std::move(st).error().context("random GUID");
  Guid g;
  g.data1 = static_cast<std::uint32_t>(b[0]) << 24 | static_cast<std::uint32_t>(b[1]) << 16 |
            static_cast<std::uint32_t>(b[2]) << 8 | b[3];
  g.data2 = static_cast<std::uint16_t>(b[4] << 8 | b[5]);
  // Version 4 in the top nibble of the third group, variant 10 in the top bits of the fourth.
  g.data3 = static_cast<std::uint16_t>(((b[6] & 0x0F) | 0x40) << 8 | b[7]);
  for (std::size_t i = 0; i < 8; ++i) g.data4[i] = b[8 + i];
  g.data4[0] = static_cast<std::uint8_t>((g.data4[0] & 0x3F) | 0x80);
  return g;
}

std::string guid_text(const Guid& g) {
  return fmt::format("{:08X}-{:04X}-{:04X}-{:02X}{:02X}-{:02X}{:02X}{:02X}{:02X}{:02X}{:02X}", g.data1,
                     g.data2, g.data3, g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4],
                     g.data4[5], g.data4[6], g.data4[7]);
}

}  // namespace qor::agent::wfp
