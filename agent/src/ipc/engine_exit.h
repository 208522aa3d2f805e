// How the engine monitor's report of a dead engine becomes the agent's state.
#pragma once

#include <memory>

#include "ipc/agent_state.h"
#include "sandbox/sandbox_supervisor.h"

namespace qor::agent::ipc {

// A connecting or connected state becomes failed with the monitor's message; any other
// state is left alone and its debug form returned, so the monitor only notes the exit.
sandbox::ExitObserver make_engine_exit_observer(std::shared_ptr<SharedAgentState> state);

}  // namespace qor::agent::ipc
