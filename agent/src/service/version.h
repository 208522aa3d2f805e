// The agent's version: printed by --version and answered by the `version` method.
#pragma once

namespace qor::agent {

inline constexpr const char* kAgentVersion = QOR_AGENT_VERSION;
inline constexpr const char* kAgentVersionLine = "QOR.Agent " QOR_AGENT_VERSION;

}  // namespace qor::agent
