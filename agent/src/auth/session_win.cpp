// Sessions on Windows: Terminal Services sessions; the console is the one
// WTSGetActiveConsoleSessionId names, and a pipe client's session comes from the pipe.
#include <windows.h>
#include <wtsapi32.h>

#include "auth/session_provider.h"
#include "auth/token_writer_win.h"
#include "service/win_error.h"

namespace qor::agent::auth {

namespace {

class WtsSessions final : public SessionProvider {
 public:
  Result<std::vector<SessionId>> active_sessions() override {
    WTS_SESSION_INFOW* info = nullptr;
    DWORD count = 0;
    if (!WTSEnumerateSessionsW(WTS_CURRENT_SERVER_HANDLE, 0, 1, &info, &count)) {
      return Error("WTSEnumerateSessions failed: " + last_win_error());
    }
    std::vector<SessionId> ids;
    for (DWORD i = 0; i < count; ++i) {
      if (info[i].State == WTSActive) ids.push_back(info[i].SessionId);
    }
    WTSFreeMemory(info);
    return ids;
  }

  std::optional<SessionId> console_session() override {
    const DWORD id = WTSGetActiveConsoleSessionId();
    if (id == 0xFFFFFFFF) return std::nullopt;
    return id;
  }

  Result<SessionId> session_of(const PeerIdentity& peer) override {
    ULONG id = 0;
    if (!GetNamedPipeClientSessionId(static_cast<HANDLE>(peer.pipe), &id)) {
      return Error("GetNamedPipeClientSessionId failed: " + last_win_error());
    }
    return static_cast<SessionId>(id);
  }
};

}  // namespace

Result<SessionPlatform> make_session_platform(const std::optional<std::string>&) {
  return SessionPlatform{std::make_shared<WtsSessions>(), make_impersonating_token_writer()};
}

}  // namespace qor::agent::auth
