// How an installed release is laid out and what its programs are called on this system:
// {install}/agent/QOR.Agent.exe and {install}/qor_client.exe on Windows,
// {install}/agent/qor-agent and {install}/qor_client on Linux.
#pragma once

#include <filesystem>
#include <string>

namespace qor::updater {

struct InstallLayout {
  std::filesystem::path client;  // relative to the install (and staging) folder
  std::filesystem::path agent;   // relative, inside the agent folder
  std::string client_image;      // the program names the killer looks for
  std::string agent_image;
  std::string engine_image;
};

InstallLayout install_layout();

}  // namespace qor::updater
