// The token file on Windows, written while impersonating the session's user, so it is
// created with the ACL the user's own profile hands down.
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <wtsapi32.h>

#include <fmt/format.h>

#include <filesystem>
#include <thread>

#include "agent_pipe_facts.h"
#include "atomic_file.h"
#include "auth/token_writer_win.h"
#include "service/win_error.h"
#include "win_handle.h"

namespace qor::agent::auth {

namespace {

using win::UniqueHandle;

// Undoes the impersonation when the write ends, however it ends.
struct Impersonation {
  ~Impersonation() { RevertToSelf(); }
};

Result<std::filesystem::path> local_app_data(HANDLE user) {
  PWSTR folder = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, user, &folder);
  if (FAILED(hr)) {
    if (folder != nullptr) CoTaskMemFree(folder);
    return Error("SHGetKnownFolderPath: " + win_error_text(static_cast<std::uint32_t>(hr)));
  }
  std::filesystem::path path(folder);
  CoTaskMemFree(folder);
  return path;
}

Status write_as_user(SessionId session, std::string_view token) {
  UniqueHandle user;
  if (!WTSQueryUserToken(session, user.put())) {
    return Error(fmt::format("WTSQueryUserToken({}): {}", session, last_win_error()));
  }
  if (!ImpersonateLoggedOnUser(user.get())) return Error("ImpersonateLoggedOnUser: " + last_win_error());
  Impersonation revert;
  auto base = local_app_data(user.get());
  if (!base) return std::move(base).error();
  const auto dir = agent_pipe::token_folder(*base);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return Error(ec.message()).context("mkdir LOCALAPPDATA\\com.qor");
  // The shared atomic write: whatever the user left at agent.tok.tmp (a link to another
  // user's file, say) is removed rather than opened, and the new file replaces agent.tok
  // in one step, with no moment without a token file (in which the client would report
  // the agent as not running).
  return files::write_file_atomically(dir / agent_pipe::kTokenFileName, token,
                                      {.create_context = "create temp token file",
                                       // A failed write or flush is reported as the system's error alone.
                                       .write_context = "",
                                       .replace_context = "rename token file into place"});
}

class ImpersonatingTokenWriter final : public TokenWriter {
 public:
  Status write(SessionId session, std::string_view token) override {
    // Impersonation belongs to a thread; a thread of its own keeps the borrowed identity
    // away from every other task, even if reverting failed.
    Status result;
    std::thread([&] { result = write_as_user(session, token); }).join();
    return result;
  }
};

}  // namespace

std::shared_ptr<TokenWriter> make_impersonating_token_writer() {
  return std::make_shared<ImpersonatingTokenWriter>();
}

}  // namespace qor::agent::auth
