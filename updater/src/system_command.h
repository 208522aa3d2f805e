// Runs a system tool by its full path, without a shell, to its end; the answer is what
// it printed on standard output. Its exit status and standard error are not looked at:
// the updater judges a tool only by what it reports.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "error.h"

namespace qor::updater {

Result<std::string> run_system_command(const std::filesystem::path& program,
                                       const std::vector<std::string>& args);

}  // namespace qor::updater
