#include <windows.h>
#include <shellapi.h>

#include "arguments.h"
#include "win_text.h"

namespace qor::updater {

Result<std::vector<std::string>> program_arguments(int /*argc*/, char** /*argv*/) {
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return Error(win::system_message(::GetLastError())).context("CommandLineToArgvW");
  std::vector<std::string> args;
  Status valid;
  for (int i = 1; i < count; ++i) {
    // A lone surrogate cannot become UTF-8: a path with it is not valid text.
    const std::wstring_view arg(wide[i]);
    const std::string text = win::to_utf8(arg);
    if (win::to_wide(text) != arg) {
      valid = Error("argument " + std::to_string(i) + " is not valid Unicode text");
      break;
    }
    args.push_back(text);
  }
  ::LocalFree(wide);
  if (!valid) return std::move(valid).error();
  return args;
}

}  // namespace qor::updater
