// The machine-wide data folder the agent uses, which holds the updater's log. The same
// rule as the agent's: `$PROGRAMDATA/QOR` when PROGRAMDATA is set and valid text;
// otherwise C:\ProgramData\QOR on Windows and /var/lib/qor on Linux.
#pragma once

#include <filesystem>

namespace qor::updater {

std::filesystem::path data_dir();

}  // namespace qor::updater
