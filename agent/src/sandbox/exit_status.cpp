#include "sandbox/exit_status.h"

namespace qor::agent::sandbox {

std::string render_exit_status(const process::ExitStatus& status) {
  std::string inner = status.kind == process::ExitStatus::Kind::signalled
                          ? "signal " + std::to_string(status.code)
                          : std::to_string(status.code);
  return "ExitStatus(ExitStatus(" + inner + "))";
}

}  // namespace qor::agent::sandbox
