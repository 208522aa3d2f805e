// Linux application discovery: the desktop entries (".desktop" files) of the XDG data
// folders, read the way menus read them.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core/platform/installed_apps_scan.h"

namespace qor::client::platform {

// One entry's text to a candidate: id from the program of Exec, label from Name, icon
// from Icon. None for hidden, NoDisplay and non-application entries, or without Exec.
std::optional<AppCandidate> parseDesktopEntry(std::string_view text);

// Every "applications" folder below `dataDirs`, in order, searched recursively. An
// entry in an earlier folder hides the one of the same desktop id in a later folder
// (even when the earlier one is hidden: that is how a user removes a system entry).
std::vector<AppCandidate> scanDesktopEntries(const std::vector<std::filesystem::path>& dataDirs);

// $XDG_DATA_HOME (else ~/.local/share), then $XDG_DATA_DIRS (else /usr/local/share and
// /usr/share).
std::vector<std::filesystem::path> xdgDataDirs();

}  // namespace qor::client::platform
