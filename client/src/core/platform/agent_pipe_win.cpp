#include "core/platform/agent_pipe.h"

#include <windows.h>

#include <limits>

#include "win_text.h"

namespace qor::client::platform {

const PipeCallNames kPipeCallNames{"CreateFile", "WriteFile", "ReadFile"};

namespace {

class NamedPipe final : public AgentPipe {
 public:
  explicit NamedPipe(HANDLE handle) : handle_(handle) {}
  ~NamedPipe() override { ::CloseHandle(handle_); }
  NamedPipe(const NamedPipe&) = delete;
  NamedPipe& operator=(const NamedPipe&) = delete;

  PipeIo write(const char* data, std::size_t size) override {
    DWORD written = 0;
    if (!::WriteFile(handle_, data, clamp(size), &written, nullptr)) return {0, ::GetLastError()};
    return {written, 0};
  }

  PipeIo read(char* buffer, std::size_t size) override {
    DWORD got = 0;
    if (!::ReadFile(handle_, buffer, clamp(size), &got, nullptr)) {
      const DWORD code = ::GetLastError();
      if (code == ERROR_BROKEN_PIPE) return {0, 0};  // the agent closed its end
      return {0, code};
    }
    return {got, 0};
  }

 private:
  static DWORD clamp(std::size_t size) {
    return size > std::numeric_limits<DWORD>::max() ? std::numeric_limits<DWORD>::max()
                                                    : static_cast<DWORD>(size);
  }
  HANDLE handle_;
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
  HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    return {nullptr, code, code == ERROR_PIPE_BUSY || code == ERROR_FILE_NOT_FOUND};
  }
  return {std::make_unique<NamedPipe>(handle), 0, false};
}

bool waitForAgentPipe(const std::string& path, std::chrono::milliseconds timeout) {
  const auto fn = waitNamedPipe();
  if (!fn) return false;
  const std::wstring wide = win::to_wide(path);
  return fn(wide.c_str(), static_cast<DWORD>(timeout.count())) != 0;
}

std::string defaultAgentPipePath() { return R"(\\.\pipe\qor-agent)"; }

}  // namespace qor::client::platform
