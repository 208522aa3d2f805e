// `qorctl signin METHOD ...`: each way of signing in registers its method from its own
// file, the way commands register themselves in the command table.
#pragma once

#include "command_table.h"

namespace qor::client::qorctl {

struct SigninMethod {
  QString name;       // "key", "telegram", ...
  QString arguments;  // after the method's name, e.g. "CODE"
  QString summary;
  std::function<async::Task<int>(CommandContext&, QStringList)> run;
  QString details = {};  // more for `qorctl signin NAME --help`; may be empty
};

// A usage error of one way in: what was wrong, then that way's usage line; kExitUsage.
int signinUsageError(CommandContext& ctx, const QString& method, const QString& problem);

struct SigninMethodRegistration {
  explicit SigninMethodRegistration(SigninMethod method);
};

}  // namespace qor::client::qorctl
