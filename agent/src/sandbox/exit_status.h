// How an engine exit is shown in errors and log lines: the nested form
// "ExitStatus(ExitStatus(1))" for an exit code. A Linux child killed by a signal has no
// exit code; it is shown as "ExitStatus(ExitStatus(signal 9))".
#pragma once

#include <string>

#include "child_process.h"

namespace qor::agent::sandbox {

std::string render_exit_status(const process::ExitStatus& status);

}  // namespace qor::agent::sandbox
