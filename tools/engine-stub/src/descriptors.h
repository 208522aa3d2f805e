// The descriptors the stand-in was started with, so tests can see what the agent lets
// its engine inherit. Call it first thing, before the stand-in opens anything itself.
#pragma once

#include <optional>
#include <string>

namespace qor::engine_stub {

// Open descriptor numbers, ascending and space-separated; nullopt where the platform
// has no such list (Windows).
std::optional<std::string> inherited_descriptors();

}  // namespace qor::engine_stub
