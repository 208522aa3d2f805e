#include "app/command_line.h"

namespace qor::agent {

CommandLine parse_command_line(std::span<const std::string> args) {
  CommandLine cl;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-V" || a == "--version") {
      cl.version = true;
    } else if (a == "-f" || a == "--foreground") {
      cl.foreground = true;
    } else if (a == "--console-user" && i + 1 < args.size()) {
      cl.console_user = args[++i];
    } else if (a.starts_with("--console-user=")) {
      cl.console_user = a.substr(sizeof("--console-user=") - 1);
    }
  }
  return cl;
}

}  // namespace qor::agent
