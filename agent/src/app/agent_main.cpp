/*
 * The agent program's entry point. It reads the command line and either prints the version line
 * and exits, or builds the session platform and runs the agent loop in the foreground or as a
 * service. The loop closure carries the sessions and update settings, and it reads the pipe name
 * and data directory only when the runner calls it.
 */
#include "app/agent_main.h"

#include <cstdio>
#include <string>
#include <vector>

#include "app/agent_loop.h"
#include "app/command_line.h"
#include "service/hosts.h"
#include "service/paths.h"
#include "service/version.h"

namespace qor::agent {

namespace {

AgentLoop make_loop(auth::SessionPlatform sessions, update::UpdateSettings update) {
  // Captures by value, so the closure stays valid after make_loop returns, for as long as the
  // runner holds it.
  return [sessions, update](ShutdownSignal& shutdown, ReadySignal& ready) {
    return agent_loop(AgentConfig{pipe_name(), data_dir(), sessions, update}, shutdown, ready);
  };
}

}  // namespace

int agent_main(int argc, char** argv, const update::UpdateSettings& update) {
  // With argc 0, skipping argv[0] would start past the end; the guard makes the list empty
  // instead.
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const CommandLine cl = parse_command_line(args);
  if (cl.version) {
    std::printf("%s\n", kAgentVersionLine);
    return 0;
  }
  // The console-user fallback belongs to foreground runs; a service finds its sessions
  // through the session manager.
  auto sessions = auth::make_session_platform(cl.foreground ? cl.console_user : std::nullopt);
  // A session platform that cannot be built stops the agent with exit code 1, before any loop
  // runs.
  if (!sessions) {
    std::fprintf(stderr, "%s\n", sessions.error().to_string().c_str());
    return 1;
  }
  const AgentLoop loop = make_loop(std::move(*sessions), update);
  return cl.foreground ? run_foreground(loop) : run_service(loop);
}

}  // namespace qor::agent
