// Takes the user's identity out of texts that leave the machine (boot trace lines, boot
// reports), by the rules every shipped text follows (core/diagnostics/path_scrubber.h):
// the profile folders named by the environment, the user name where it is a
// path element, and any Windows or Unix home path.
#pragma once

#include <QtCore/QString>

#include <functional>
#include <optional>

namespace qor::boot {

// Reads an environment variable; nothing when unset or empty. Tests pass their own.
using EnvReader = std::function<std::optional<QString>(const char* name)>;
EnvReader processEnvironment();

QString scrubBootText(const QString& text, const EnvReader& env = processEnvironment());

}  // namespace qor::boot
