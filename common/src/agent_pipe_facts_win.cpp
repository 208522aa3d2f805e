#include "agent_pipe_facts.h"

namespace qor::agent_pipe {

// The pipe name is fixed on Windows: the namespace of named pipes is the machine's,
// and the client checks the server behind it runs as LocalSystem.
std::string pipe_path() { return std::string(kWindowsPipeName); }

}  // namespace qor::agent_pipe
