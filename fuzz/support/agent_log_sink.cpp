// The agent's log API for the fuzz targets: every line is formatted, as in the agent, and
// dropped. The agent's own hub writes through spdlog to files; a fuzz run wants neither
// the files nor the time spent on them.
#include "service/log.h"

namespace qor::agent::log {

bool enabled(Level, std::string_view) { return true; }

void write(Level, std::string_view, std::string_view, const Fields&) {}

}  // namespace qor::agent::log
