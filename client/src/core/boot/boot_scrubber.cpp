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
  client::PathScrubContext context;
  for (const char* name : {"USERPROFILE", "HOME", "LOCALAPPDATA", "APPDATA"}) {
    context.homeFolders.append(env(name).value_or(QString()));
  }
  context.userName = env("USERNAME").value_or(env("USER").value_or(QString()));
  return client::scrubPaths(text, context);
}

}  // namespace qor::boot
