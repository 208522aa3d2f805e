// A path as UTF-8 text for messages and logs, whatever the platform's native encoding.
#pragma once

#include "utf8_path.h"

namespace qor::agent::sandbox {

using qor::path_text;

}  // namespace qor::agent::sandbox
