// Small text helpers for system tools' output and system files.
#pragma once

#include <string>

namespace qor::client::platform {

// Without leading and trailing ASCII white space (space, tab, CR, LF).
std::string trimmed(const std::string& text);

}  // namespace qor::client::platform
