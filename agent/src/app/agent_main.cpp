#include "app/agent_main.h"

#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "service/version.h"

namespace qor::agent {

int agent_main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const CommandLine cl = parse_command_line(args);
  if (cl.version) {
    std::printf("%s\n", kAgentVersionLine);
    return 0;
  }
  std::fprintf(stderr, "service failed: not available yet\n");
  return 1;
}

}  // namespace qor::agent
