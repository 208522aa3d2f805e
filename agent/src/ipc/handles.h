// The shared objects every connection task holds a clone of.
#pragma once

#include <filesystem>
#include <memory>

#include "auth/token_store.h"
#include "ipc/agent_state.h"
#include "sandbox/sandbox_supervisor.h"
#include "update/update_service.h"
#include "wfp/kill_switch_controller.h"

namespace qor::agent::ipc {

struct AgentHandles {
  std::shared_ptr<SharedAgentState> state;
  std::shared_ptr<auth::TokenStore> tokens;
  std::shared_ptr<wfp::KillSwitchController> kill_switch;
  std::shared_ptr<sandbox::SandboxSupervisor> supervisor;
  std::shared_ptr<update::UpdateService> update;
  std::filesystem::path data_dir;
};

}  // namespace qor::agent::ipc
