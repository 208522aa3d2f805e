#include "service/paths.h"

namespace qor::agent {

std::filesystem::path log_dir(const std::filesystem::path& data) { return data / "logs"; }

}  // namespace qor::agent
