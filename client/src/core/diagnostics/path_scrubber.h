// Takes the user's identity out of text that leaves the machine: home and profile
// folders become "~" and the user name after a path separator becomes "<user>". Used by
// the diagnostics report and meant for every text the client ships (the boot trace too),
// so the rules live in one place.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

namespace qor::client {

struct PathScrubContext {
  // The values of USERPROFILE, HOME, LOCALAPPDATA and APPDATA, in this order.
  QStringList homeFolders;
  // USERNAME, else USER.
  QString userName;

  static PathScrubContext fromEnvironment();
  // The same from any reader of environment variables ("" for unset), for tests and
  // callers with their own view of the environment.
  static PathScrubContext fromVariables(const std::function<QString(const char* name)>& variable);
};

// 1. every home folder longer than 7 characters → "~";
// 2. the user name, when longer than 5 characters, right after "\" or "/" and not
//    followed by a letter, digit or "_" → "<user>";
// 3. a Windows profile path ("C:\Users\name", any case) and a Unix home path
//    ("/home/name", "/Users/name", any case) → "~".
QString scrubPaths(const QString& text, const PathScrubContext& context);

}  // namespace qor::client
