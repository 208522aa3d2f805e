/*
 * Adapts the process environment to the shared path scrubber. The reader treats an empty variable
 * as unset, and scrubBootText hands the variables to the common scrubbing rules.
 */
#include "core/boot/boot_scrubber.h"

#include "core/diagnostics/path_scrubber.h"

namespace qor::boot {

EnvReader processEnvironment() {
  return [](const char* name) -> std::optional<QString> {
    QString value = qEnvironmentVariable(name);
    if (value.isEmpty()) return std::nullopt;
    return value;
  };
}

QString scrubBootText(const QString& text, const EnvReader& env) {
  const auto variable = [&env](const char* name) { return env(name).value_or(QString()); };
  return client::scrubPaths(text, client::PathScrubContext::fromVariables(variable));
}

}  // namespace qor::boot
