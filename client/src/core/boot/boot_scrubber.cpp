#include "core/boot/boot_scrubber.h"

#include <QtCore/QRegularExpression>

namespace qor::boot {

EnvReader processEnvironment() {
  return [](const char* name) -> std::optional<QString> {
    QString value = qEnvironmentVariable(name);
    if (value.isEmpty()) return std::nullopt;
    return value;
  };
}

QString scrubBootText(const QString& text, const EnvReader& env) {
  QString out = text;
  // Short values ("/", "C:\") would turn every path into noise.
  for (const char* name : {"USERPROFILE", "HOME", "LOCALAPPDATA", "APPDATA"}) {
    const std::optional<QString> value = env(name);
    if (value && value->size() > 7) out.replace(*value, QStringLiteral("~"));
  }
  std::optional<QString> user = env("USERNAME");
  if (!user) user = env("USER");
  // A short name ("dev", "user") is too likely to be an ordinary word of the text.
  if (user && user->size() > 5) {
    const QRegularExpression asPathElement(QStringLiteral("(?<=[\\\\/])") + QRegularExpression::escape(*user) +
                                           QStringLiteral("(?![A-Za-z0-9_])"));
    out.replace(asPathElement, QStringLiteral("<user>"));
  }
  static const QRegularExpression windowsProfile(QStringLiteral("[A-Za-z]:\\\\Users\\\\[^\\\\/\\s\"']+"),
                                                 QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression unixHome(QStringLiteral("/(?:home|Users)/[^/\\s\"']+"),
                                           QRegularExpression::CaseInsensitiveOption);
  out.replace(windowsProfile, QStringLiteral("~"));
  out.replace(unixHome, QStringLiteral("~"));
  return out;
}

}  // namespace qor::boot
