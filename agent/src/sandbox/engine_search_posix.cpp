#include "sandbox/engine_search.h"

namespace qor::agent::sandbox {

const char* engine_file_name() { return "sing-box"; }

// Our Linux packages put helper programs that only the agent runs under /usr/lib/qor,
// out of every user's PATH.
std::vector<std::filesystem::path> packaged_engine_locations() {
  return {"/usr/lib/qor/bin/sing-box"};
}

}  // namespace qor::agent::sandbox
