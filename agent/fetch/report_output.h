// The helper's two outputs: the package bytes on standard output (the package file the
// agent lent it) and its report lines on standard error (a pipe the agent reads). Raw
// writes on the descriptors or handles, so no text mode ever translates a byte.
#pragma once

#include <string_view>

#include "error.h"

namespace qor::agent::fetch {

// Writes all of `bytes`, retrying short writes.
Status write_package(std::string_view bytes);
Status write_report(std::string_view line);

}  // namespace qor::agent::fetch
