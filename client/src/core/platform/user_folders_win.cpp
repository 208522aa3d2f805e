/*
 * Windows counterparts of the folder lookups. Unlike the POSIX build, the agent token has no HOME
 * fallback, and the client's own folders fall back from LOCALAPPDATA to APPDATA.
 */
#include <windows.h>

#include <cstdlib>

#include "agent_pipe_facts.h"
#include "core/platform/user_folders.h"

namespace qor::client::platform {

namespace fs = std::filesystem;

namespace {

// The wide form, so folders with names outside the ANSI code page survive.
std::optional<fs::path> envPath(const wchar_t* name) {
  const wchar_t* value = _wgetenv(name);
  if (value == nullptr || *value == L'\0') return std::nullopt;
  return fs::path(value);
}

}  // namespace

std::optional<fs::path> agentTokenPath() {
  auto local = envPath(L"LOCALAPPDATA");
  if (!local) return std::nullopt;
  return agent_pipe::token_folder(*local) / agent_pipe::kTokenFileName;
}

// Always the unexpanded variable form, whatever the environment holds, so the text reads the same
// in every user's log.
std::string agentTokenLocation() { return "%LOCALAPPDATA%\\com.qor\\agent.tok"; }

fs::path agentLogFolder() {
  // A missing or empty PROGRAMDATA falls back to the usual system location instead of failing, so
  // this lookup always yields a path.
  const fs::path base = envPath(L"PROGRAMDATA").value_or(fs::path(L"C:\\ProgramData"));
  return (base / L"QOR" / L"logs").lexically_normal();
}

std::optional<fs::path> userDataFolder() { return envPath(L"APPDATA"); }

std::optional<fs::path> clientLogFolder() {
  auto base = envPath(L"LOCALAPPDATA");
  // APPDATA stands in only when LOCALAPPDATA is unset or empty; if both are missing the result is
  // nullopt.
  if (!base) base = envPath(L"APPDATA");
  if (!base) return std::nullopt;
  return (*base / L"QOR" / L"logs").lexically_normal();
}

std::optional<fs::path> clientLocalFolder() {
  auto base = envPath(L"LOCALAPPDATA");
  if (!base) base = envPath(L"APPDATA");
  if (!base) return std::nullopt;
  return (*base / L"QOR").lexically_normal();
}

}  // namespace qor::client::platform
