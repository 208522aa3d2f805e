// Sessions on Windows: Terminal Services sessions; the console is the one
// WTSGetActiveConsoleSessionId names, and a pipe client's session comes from the pipe.
#include <windows.h>
#include <wtsapi32.h>

#include "auth/session_provider.h"
#include "auth/token_writer_win.h"
#include "service/win_error.h"

namespace qor::agent::auth {

namespace {

// The console session when a user is logged on to it.
std::optional<SessionId> console_with_user() {
  const DWORD id = WTSGetActiveConsoleSessionId();
  if (id == 0xFFFFFFFF) return std::nullopt;
  LPWSTR name = nullptr;
  DWORD bytes = 0;
  if (!WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, id, WTSUserName, &name, &bytes)) return std::nullopt;
  const bool has_user = name != nullptr && name[0] != L'\0';
  WTSFreeMemory(name);
  if (!has_user) return std::nullopt;
  return id;
}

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
    // Windows lists session 0, the services', at the very least. An empty list comes from
    // a system that does not enumerate sessions at all (Wine's is a stub); there the
    // console session counts when a user is logged on to it, so its user still gets a
    // token.
    if (count == 0) {
      if (auto console = console_with_user()) ids.push_back(*console);
    }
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
