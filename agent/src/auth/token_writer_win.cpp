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

Status write_file(const std::filesystem::path& path, std::string_view token) {
  UniqueHandle file{CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (!file.valid()) return Error(last_win_error()).context("create temp token file");
  while (!token.empty()) {
    DWORD written = 0;
    if (!WriteFile(file.get(), token.data(), static_cast<DWORD>(token.size()), &written, nullptr)) {
      return Error(last_win_error());
    }
    token.remove_prefix(written);
  }
  if (!FlushFileBuffers(file.get())) return Error(last_win_error());
  return {};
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
  const auto tmp = dir / agent_pipe::kTokenTempFileName;
  const auto final_path = dir / agent_pipe::kTokenFileName;
  if (Status st = write_file(tmp, token); !st) return st;
  // A replacing rename alone: deleting first would leave a moment with no token file, in
  // which the client reports the agent as not running.
  if (!MoveFileExW(tmp.c_str(), final_path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return Error(last_win_error()).context("rename token file into place");
  }
  return {};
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
