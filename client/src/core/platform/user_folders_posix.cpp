/*
 * Resolves the client's and the agent's folders on POSIX systems from environment variables alone,
 * without touching the file system. Every lookup goes through envPath, so an unset or empty
 * variable falls through to the next choice. A missing HOME at the end of a chain gives nullopt,
 * or a fixed fallback for the agent paths.
 */
#include <cstdlib>

#include "agent_pipe_facts.h"
#include "core/platform/user_folders.h"

namespace qor::client::platform {

namespace fs = std::filesystem;

namespace {

// Returns nullopt for both an unset and an empty variable, so a variable set to nothing behaves
// exactly like no variable.
std::optional<fs::path> envPath(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return fs::path(value);
}

}  // namespace

std::optional<fs::path> agentTokenPath() {
  // The variable named by kLocalDataVariable wins over HOME when set, and its folder comes from
  // token_folder rather than linux_token_folder.
  if (auto local = envPath(agent_pipe::kLocalDataVariable)) {
    return agent_pipe::token_folder(*local) / agent_pipe::kTokenFileName;
  }
  if (auto home = envPath("HOME")) return agent_pipe::linux_token_folder(*home) / agent_pipe::kTokenFileName;
  return std::nullopt;
}

std::string agentTokenLocation() {
  if (auto path = agentTokenPath()) return path->string();
  // Fixed text rather than a path, so the log still says where the token would be looked for.
  return "~/.local/share/com.qor/agent.tok (HOME is not set)";
}

fs::path agentLogFolder() {
  if (auto programData = envPath("PROGRAMDATA")) return (*programData / "QOR" / "logs").lexically_normal();
  return "/var/lib/qor/logs";
}

std::optional<fs::path> userDataFolder() {
  if (auto data = envPath("XDG_DATA_HOME")) return data;
  if (auto home = envPath("HOME")) return *home / ".local" / "share";
  return std::nullopt;
}

std::optional<fs::path> clientLogFolder() {
  // LOCALAPPDATA first, as on Windows, so one variable moves every per-user file of a
  // test or a second profile.
  if (auto local = envPath("LOCALAPPDATA")) return (*local / "QOR" / "logs").lexically_normal();
  // lexically_normal folds away '.' and '..' parts, e.g. XDG_STATE_HOME=/home/u/./state gives
  // /home/u/state/qor/logs.
  auto state = envPath("XDG_STATE_HOME");
  if (!state) {
    auto home = envPath("HOME");
    if (!home) return std::nullopt;
    state = *home / ".local" / "state";
  }
  return (*state / "qor" / "logs").lexically_normal();
}

std::optional<fs::path> clientLocalFolder() {
  if (auto local = envPath("LOCALAPPDATA")) return (*local / "QOR").lexically_normal();
  auto state = envPath("XDG_STATE_HOME");
  if (!state) {
    auto home = envPath("HOME");
    if (!home) return std::nullopt;
    state = *home / ".local" / "state";
  }
  return (*state / "qor").lexically_normal();
}

}  // namespace qor::client::platform
