// The agent's command line. Arguments are matched exactly and anywhere in the list;
// everything else is ignored.
#pragma once

#include <optional>
#include <span>
#include <string>

namespace qor::agent {

struct CommandLine {
  bool version = false;     // -V, --version: wins over everything else
  bool foreground = false;  // -f, --foreground
  // --console-user USER (name or uid): the console session's user where no logind runs.
  std::optional<std::string> console_user;
};

// `args` excludes the program name.
CommandLine parse_command_line(std::span<const std::string> args);

}  // namespace qor::agent
