// The agent loop: creates the shared objects, takes the pipe's name, issues session
// tokens, runs the pipe listener and the periodic session refresh, and on shutdown
// releases everything in order. Listener and refresher run until shutdown; when either
// ends before, the loop releases everything the same way and returns its failure.
#pragma once

#include <asio/awaitable.hpp>

#include <filesystem>
#include <string>

#include "auth/session_provider.h"
#include "service/ready.h"
#include "service/shutdown.h"
#include "update/update_settings.h"

namespace qor::agent {

struct AgentConfig {
  std::string pipe_name;
  std::filesystem::path data_dir;
  auth::SessionPlatform sessions;
  update::UpdateSettings update = update::UpdateSettings::built_in();
};

asio::awaitable<Status> agent_loop(AgentConfig config, ShutdownSignal& shutdown, ReadySignal& ready);

}  // namespace qor::agent
