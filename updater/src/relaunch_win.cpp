// The client in the console session: that session's user token, that user's own
// environment, the interactive desktop.
#include <windows.h>
#include <userenv.h>
#include <wtsapi32.h>

#include "relaunch.h"
#include "win_handle.h"
#include "win_text.h"

namespace qor::updater {
namespace {

Error win_error(const std::string& call) { return Error(win::system_message(::GetLastError())).context(call); }

// Frees the environment block when the relaunch is done with it.
class EnvironmentBlock {
 public:
  explicit EnvironmentBlock(HANDLE token) {
    if (!::CreateEnvironmentBlock(&block_, token, FALSE)) block_ = nullptr;
  }
  ~EnvironmentBlock() {
    if (block_ != nullptr) ::DestroyEnvironmentBlock(block_);
  }
  EnvironmentBlock(const EnvironmentBlock&) = delete;
  EnvironmentBlock& operator=(const EnvironmentBlock&) = delete;
  [[nodiscard]] void* get() const { return block_; }

 private:
  void* block_ = nullptr;
};

class ConsoleSessionRelauncher final : public Relauncher {
 public:
  Status relaunch(const std::filesystem::path& ui_exe, const std::filesystem::path& install_dir) override {
    const DWORD session = ::WTSGetActiveConsoleSessionId();
    if (session == 0xFFFFFFFF) return Error("no active console session");
    win::UniqueHandle token;
    if (!::WTSQueryUserToken(session, token.put())) return win_error("WTSQueryUserToken");
    // Without a block of its own the client inherits ours, which is still usable.
    EnvironmentBlock environment(token.get());

    const std::wstring app = ui_exe.wstring();
    std::wstring command_line = L"\"" + app + L"\"";
    std::wstring desktop = L"winsta0\\default";
    const std::wstring folder = install_dir.wstring();
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.lpDesktop = desktop.data();
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessAsUserW(token.get(), app.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                                CREATE_UNICODE_ENVIRONMENT, environment.get(), folder.c_str(), &si, &pi)) {
      return win_error("CreateProcessAsUserW");
    }
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    return {};
  }
};

}  // namespace

std::unique_ptr<Relauncher> make_system_relauncher() { return std::make_unique<ConsoleSessionRelauncher>(); }

}  // namespace qor::updater
