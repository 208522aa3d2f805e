// Where the Windows tests put their files. The test main points LOCALAPPDATA, APPDATA
// and PROGRAMDATA at folders of the run's own; the known folders of the system (where
// the agent writes a session user's token file) stay the Wine prefix's.
#pragma once

#include <filesystem>
#include <string>

namespace qor::win_test {

// "{variable's folder}/{prefix}-{running test's name}", made empty.
std::filesystem::path case_folder(const wchar_t* variable, const std::string& prefix);

// The user's local application data folder as the system names it (FOLDERID_LocalAppData),
// whatever LOCALAPPDATA says.
std::filesystem::path known_local_app_data();

}  // namespace qor::win_test
