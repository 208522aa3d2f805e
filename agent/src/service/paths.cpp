#include "service/paths.h"

namespace qor::agent {

std::filesystem::path log_dir(const std::filesystem::path& data) { return data / "logs"; }
std::filesystem::path runtime_dir(const std::filesystem::path& data) { return data / "runtime"; }
std::filesystem::path update_dir(const std::filesystem::path& data) { return data / "update"; }

Status prepare_agent_folders() {
  if (Status st = ensure_data_dir(data_dir()); !st) return st;
  return check_pipe_dir(pipe_name());
}

}  // namespace qor::agent
