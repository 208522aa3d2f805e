/*
 * Builds the scrub context from environment variables and applies the three passes in order:
 * literal home folders, then the user name as a path segment, then the generic profile and home
 * path shapes. Because a home folder is replaced by "~" first, the later passes no longer see its
 * name.
 */
#include "core/diagnostics/path_scrubber.h"

#include <QtCore/QRegularExpression>

namespace qor::client {

PathScrubContext PathScrubContext::fromEnvironment() {
  return fromVariables([](const char* name) { return qEnvironmentVariable(name); });
}

PathScrubContext PathScrubContext::fromVariables(const std::function<QString(const char* name)>& variable) {
  PathScrubContext context;
  // An unset variable gives "", which scrubPaths skips through its length check.
  for (const char* name : {"USERPROFILE", "HOME", "LOCALAPPDATA", "APPDATA"}) context.homeFolders.append(variable(name));
  context.userName = variable("USERNAME");
  if (context.userName.isEmpty()) context.userName = variable("USER");
  return context;
}

QString scrubPaths(const QString& text, const PathScrubContext& context) {
  QString out = text;
  // Short values ("/", "/root", "C:\") would turn unrelated text into "~".
  for (const QString& folder : context.homeFolders) {
    if (folder.size() > 7) out.replace(folder, QStringLiteral("~"));
  }
  if (context.userName.size() > 5) {
    // The name is escaped so regex characters in it match literally. For the name "abcdef",
    // "/abcdef/x" becomes "/<user>/x", but "/abcdefg" is not changed.
    const QRegularExpression user(QStringLiteral(R"((?<=[\\/])%1(?![A-Za-z0-9_]))")
                                      .arg(QRegularExpression::escape(context.userName)));
    out.replace(user, QStringLiteral("<user>"));
  }
  // A profile folder's name is the user's name more often than not, whoever runs this.
  static const QRegularExpression windowsProfile(QStringLiteral(R"([A-Za-z]:\\Users\\[^\\/\r\n"']+)"),
                                                 QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression unixHome(QStringLiteral(R"(/(?:home|Users)/[^/\s"']+)"),
                                           QRegularExpression::CaseInsensitiveOption);
  // The name segment goes with the prefix: "C:\Users\abc\Docs" becomes "~\Docs".
  out.replace(windowsProfile, QStringLiteral("~"));
  out.replace(unixHome, QStringLiteral("~"));
  return out;
}

}  // namespace qor::client
