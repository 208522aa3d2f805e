#include "auth/refresh.h"

#include <array>
#include <cstdint>

#include "hex.h"
#include "random.h"
#include "service/log.h"

namespace qor::agent::auth {

namespace {
constexpr log::Logger kLog{"qor_agent::auth"};
}

Result<std::string> generate_token() {
  std::array<std::uint8_t, 32> bytes{};
  if (Status st = random_bytes(bytes); !st) return std::move(st).error().context("generate token");
  return to_hex(bytes);
}

Status refresh_active_sessions(TokenStore& store, SessionProvider& sessions, TokenWriter& writer) {
  auto active = sessions.active_sessions();
  if (!active) return std::move(active).error();
  kLog.debug("refresh_active_sessions: {} active session(s)", active->size());
  for (const SessionId id : *active) {
    if (id == kServicesSession || store.has(id)) continue;
    auto token = generate_token();
    Status written = token ? writer.write(id, *token) : Status(token.error());
    if (!written) {
      const Error err = std::move(written).error().context(fmt::format("write token file for session {}", id));
      kLog.warn("could not write token for session {}: {}", id, err.to_string());
      continue;
    }
    store.insert(id, std::move(*token));
    kLog.info("token issued for session {}", id);
  }
  return {};
}

}  // namespace qor::agent::auth
