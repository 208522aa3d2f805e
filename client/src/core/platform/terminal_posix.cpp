#include <unistd.h>

#include "core/platform/terminal.h"

namespace qor::client::platform {

bool standardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

}  // namespace qor::client::platform
