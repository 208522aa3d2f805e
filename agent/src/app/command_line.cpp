#include "app/command_line.h"

namespace qor::agent {

namespace {

bool is_version(const std::string& a) { return a == "-V" || a == "--version"; }
bool is_foreground(const std::string& a) { return a == "-f" || a == "--foreground"; }

}  // namespace

CommandLine parse_command_line(std::span<const std::string> args) {
  CommandLine cl;
  // The mode flags count wherever they stand, even right after --console-user: a flag is
  // never taken for a user name, so `--console-user -V` still prints the version.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    cl.version = cl.version || is_version(a);
    cl.foreground = cl.foreground || is_foreground(a);
    if (a == "--console-user" && i + 1 < args.size() && !is_version(args[i + 1]) &&
        !is_foreground(args[i + 1])) {
      cl.console_user = args[++i];
    } else if (a.starts_with("--console-user=")) {
      cl.console_user = a.substr(sizeof("--console-user=") - 1);
    }
  }
  return cl;
}

}  // namespace qor::agent
