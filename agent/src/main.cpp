// QOR.Agent entry point: everything is built and wired in app/.
#include "app/agent_main.h"

int main(int argc, char** argv) { return qor::agent::agent_main(argc, argv); }
