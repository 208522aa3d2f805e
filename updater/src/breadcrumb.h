// The hand-off record the agent leaves for the updater: where the staged release is,
// where it goes, and what to start afterwards. Parsing is pure: text in, value or error.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "error.h"

namespace qor::updater {

struct Breadcrumb {
  std::filesystem::path staging_dir;
  std::filesystem::path install_dir;
  std::filesystem::path ui_exe;
  std::string service_name;
  std::string version;  // only logged
};

// All five keys are required and must be texts; other keys are ignored. A missing key
// fails with "missing field `{key}`", a repeated one with "duplicate field `{key}`".
Result<Breadcrumb> parse_breadcrumb(std::string_view text);

}  // namespace qor::updater
