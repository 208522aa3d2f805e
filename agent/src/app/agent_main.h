#pragma once

namespace qor::agent {

// Parses the command line and runs the agent in the mode it asks for; the exit code.
int agent_main(int argc, char** argv);

}  // namespace qor::agent
