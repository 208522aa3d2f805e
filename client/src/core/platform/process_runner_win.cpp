#include "core/platform/process_runner.h"

#include <windows.h>

#include <array>
#include <thread>

#include "core/platform/system_error.h"
#include "win_handle.h"
#include "win_text.h"

namespace qor::client::platform {

namespace {

using win::UniqueHandle;

struct PipeHandles {
  UniqueHandle read, write;  // the write end is inheritable, the read end is ours alone
};

Result<PipeHandles> makeChildOutputPipe() {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE r = nullptr;
  HANDLE w = nullptr;
  if (!::CreatePipe(&r, &w, &inherit, 0)) return Error("CreatePipe: " + describeSystemError(::GetLastError()));
  PipeHandles pipe{UniqueHandle(r), UniqueHandle(w)};
  ::SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0);
  return pipe;
}

std::string readToEnd(HANDLE h) {
  std::string text;
  std::array<char, 4096> buffer{};
  DWORD got = 0;
  while (::ReadFile(h, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) && got > 0) {
    text.append(buffer.data(), got);
  }
  return text;
}

// Quotes one argument the way CommandLineToArgvW splits it back.
std::wstring quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

}  // namespace

Result<ProcessOutput> runProcess(const std::string& program, const std::vector<std::string>& args) {
  auto outPipe = makeChildOutputPipe();
  if (!outPipe) return std::move(outPipe).error();
  auto errPipe = makeChildOutputPipe();
  if (!errPipe) return std::move(errPipe).error();

  const std::wstring exe = win::to_wide(program);
  std::wstring commandLine = quoted(exe);
  for (const auto& a : args) commandLine += L" " + quoted(win::to_wide(a));

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = outPipe->write.get();
  startup.hStdError = errPipe->write.get();
  PROCESS_INFORMATION info{};
  // The executable is named in full, so the current folder is never searched for it.
  if (!::CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &info)) {
    return Error("CreateProcess " + program + ": " + describeSystemError(::GetLastError()));
  }
  UniqueHandle process(info.hProcess);
  UniqueHandle thread(info.hThread);
  outPipe->write.reset();
  errPipe->write.reset();

  ProcessOutput output;
  std::thread errReader([&] { output.err = readToEnd(errPipe->read.get()); });
  output.out = readToEnd(outPipe->read.get());
  errReader.join();
  ::WaitForSingleObject(process.get(), INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(process.get(), &code);
  output.exitCode = static_cast<int>(code);
  return output;
}

}  // namespace qor::client::platform
