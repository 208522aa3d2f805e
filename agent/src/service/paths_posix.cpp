#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "agent_pipe_facts.h"
#include "service/paths.h"
#include "utf8.h"

namespace qor::agent {

std::filesystem::path data_dir() {
  // A value that is not text (not valid UTF-8) counts as unset, as on Windows.
  const char* programdata = std::getenv("PROGRAMDATA");
  if (programdata != nullptr && *programdata != '\0' && is_valid_utf8(programdata)) {
    return std::filesystem::path(programdata) / "QOR";
  }
  return "/var/lib/qor";
}

Status ensure_data_dir(const std::filesystem::path& data) {
  std::error_code ec;
  std::filesystem::create_directories(data.parent_path(), ec);
  if (::mkdir(data.c_str(), 0755) != 0 && errno != EEXIST) {
    return Error(errno_text(errno)).context("create data folder " + data.string());
  }
  return {};
}

std::string pipe_name() { return agent_pipe::pipe_path(); }

}  // namespace qor::agent
