// qor-release: the release engineer's tool (keys, packages, signatures). See
// release_commands.h and docs/releases.md.
#include <iostream>

#include "release_commands.h"

int main(int argc, char** argv) {
  return qor::release::run_release_command(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
