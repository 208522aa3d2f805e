#include <windows.h>

#include <limits>
#include <vector>

#include "core/platform/agent_pipe.h"
#include "core/platform/system_error.h"
#include "win_handle.h"
#include "win_text.h"

namespace qor::client::platform {

const PipeCallNames kPipeCallNames{"CreateFile", "WriteFile", "ReadFile"};

namespace {

using win::UniqueHandle;

Error systemError(const char* call) {
  const DWORD code = ::GetLastError();
  return Error(std::string(call) + " failed, err=" + std::to_string(code) + " (" +
               describeSystemError(code) + ")");
}

// The user the process runs as, from its primary token.
Result<std::vector<BYTE>> processUser(DWORD pid) {
  UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process.valid()) return systemError("OpenProcess");
  UniqueHandle token;
  if (!::OpenProcessToken(process.get(), TOKEN_QUERY, token.put())) return systemError("OpenProcessToken");
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return systemError("GetTokenInformation");
  std::vector<BYTE> user(size);
  if (!::GetTokenInformation(token.get(), TokenUser, user.data(), size, &size)) {
    return systemError("GetTokenInformation");
  }
  return user;
}

class NamedPipe final : public AgentPipe {
 public:
  explicit NamedPipe(UniqueHandle handle) : handle_(std::move(handle)) {}

  PipeIo write(const char* data, std::size_t size) override {
    DWORD written = 0;
    if (!::WriteFile(handle_.get(), data, clamp(size), &written, nullptr)) return {0, ::GetLastError()};
    return {written, 0};
  }

  PipeIo read(char* buffer, std::size_t size) override {
    DWORD got = 0;
    if (!::ReadFile(handle_.get(), buffer, clamp(size), &got, nullptr)) {
      const DWORD code = ::GetLastError();
      if (code == ERROR_BROKEN_PIPE) return {0, 0};  // the agent closed its end
      return {0, code};
    }
    return {got, 0};
  }

  // Any user may create a pipe of the agent's name while the agent is not running; the
  // agent runs as LocalSystem, which no user's process can pretend to be.
  Status verifyAgentIdentity() override {
    ULONG pid = 0;
    if (!::GetNamedPipeServerProcessId(handle_.get(), &pid)) {
      return systemError("GetNamedPipeServerProcessId");
    }
    auto user = processUser(pid);
    if (!user) return std::move(user).error().context("server process " + std::to_string(pid));
    BYTE system[SECURITY_MAX_SID_SIZE] = {};
    DWORD systemSize = sizeof system;
    if (!::CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &systemSize)) {
      return systemError("CreateWellKnownSid");
    }
    const auto* owner = reinterpret_cast<const TOKEN_USER*>(user->data());
    if (!::EqualSid(owner->User.Sid, system)) {
      return Error("the pipe is served by process " + std::to_string(pid) + ", which is not LocalSystem");
    }
    return {};
  }

 private:
  static DWORD clamp(std::size_t size) {
    return size > std::numeric_limits<DWORD>::max() ? std::numeric_limits<DWORD>::max()
                                                    : static_cast<DWORD>(size);
  }
  UniqueHandle handle_;
};

using WaitNamedPipeFn = BOOL(WINAPI*)(LPCWSTR, DWORD);

// Looked up by name on first use, so a kernel32 without
// it degrades to "not there yet" rather than failing to load.
WaitNamedPipeFn waitNamedPipe() {
  static const WaitNamedPipeFn fn = [] {
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    if (!kernel) return WaitNamedPipeFn{nullptr};
    return reinterpret_cast<WaitNamedPipeFn>(
        reinterpret_cast<void*>(::GetProcAddress(kernel, "WaitNamedPipeW")));
  }();
  return fn;
}

}  // namespace

PipeOpenAttempt openAgentPipe(const std::string& path) {
  const std::wstring wide = win::to_wide(path);
  // Identification only: whoever serves the pipe may learn who we are, never act as us.
  // Until the server is known to be the agent, a squatter must not borrow our identity.
  UniqueHandle handle(::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                                    nullptr));
  if (!handle.valid()) {
    const DWORD code = ::GetLastError();
    return {nullptr, code, code == ERROR_PIPE_BUSY || code == ERROR_FILE_NOT_FOUND,
            code == ERROR_FILE_NOT_FOUND};
  }
  return {std::make_unique<NamedPipe>(std::move(handle))};
}

bool waitForAgentPipe(const std::string& path, std::chrono::milliseconds timeout) {
  const auto fn = waitNamedPipe();
  if (!fn) return false;
  const std::wstring wide = win::to_wide(path);
  return fn(wide.c_str(), static_cast<DWORD>(timeout.count())) != 0;
}

}  // namespace qor::client::platform
