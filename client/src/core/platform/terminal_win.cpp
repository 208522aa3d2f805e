#include <windows.h>

#include "core/platform/terminal.h"

namespace qor::client::platform {

bool standardOutputIsTerminal() {
  DWORD mode = 0;
  // Only a console handle has a console mode; pipes and files do not.
  return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

}  // namespace qor::client::platform
