#include <windows.h>

#include "service/win_error.h"
#include "win_text.h"

namespace qor::agent {

std::string win_error_text(std::uint32_t code) { return win::error_text(code); }

std::string last_win_error() { return win_error_text(GetLastError()); }

}  // namespace qor::agent
