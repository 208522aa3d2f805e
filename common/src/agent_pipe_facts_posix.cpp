#include <cstdlib>

#include "agent_pipe_facts.h"

namespace qor::agent_pipe {

std::string pipe_path() {
  const char* moved = std::getenv(kSocketPathVariable);
  if (moved != nullptr && *moved != '\0') return moved;
  return std::string(kDefaultSocketPath);
}

}  // namespace qor::agent_pipe
