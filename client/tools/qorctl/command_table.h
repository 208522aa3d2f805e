// qorctl's commands. Each command group lives in a file of its own and registers its
// entries with a static CommandRegistration, so adding a group touches no other file:
//
//   static const qorctl::CommandRegistration kPing{{
//       "ping", "", "Checks that the agent answers.", "",
//       [](qorctl::CommandContext& ctx, QStringList) -> async::Task<int> { ... }}};
//
// `qorctl CMD --help` (or -h) is answered from the table and never runs the command.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTextStream>

#include <functional>
#include <map>
#include <optional>

#include "core/async/task.h"
#include "core/vpn/agent_client.h"
#include "output.h"

namespace qor::client::qorctl {

// Exit codes: one per outcome, so scripts can tell them apart.
enum ExitCode : int {
  kExitOk = 0,
  kExitUsage = 1,           // unknown command or bad arguments
  kExitRpcError = 2,        // the agent refused the request or the exchange failed
  kExitNotRunning = 3,      // the agent could not be reached
  kExitNotInstalled = 4,    // the agent's service is not installed
  kExitLocalFailure = 5,    // a local input (such as a profile file) could not be used
  kExitNotConsoleUser = 6,  // the agent serves only the user at the console, not this one
};

struct CommandContext;

struct Command {
  QString name;
  QString arguments;  // as shown in the usage line, e.g. "[N]"
  QString summary;    // one line for the command list
  QString details;    // more for `qorctl CMD --help`: what the arguments mean; may be empty
  std::function<async::Task<int>(CommandContext&, QStringList)> run;
  // Whether the command talks to the service: it then takes --api-base-url URL (or
  // --api-base-url=URL) anywhere after its name, and every other command refuses it.
  bool talksToService = false;
  // The help for these arguments when they name a part with a usage of its own
  // (`signin key --help`); nothing for the command's own help.
  std::function<std::optional<QString>(const QStringList&)> helpFor = {};
};

struct CommandContext {
  AgentClient& agent;
  const Command& command;
  Output& out;       // results
  QTextStream& err;  // messages for people

  // Says what was wrong with the arguments, then the command's usage line, on
  // standard error; returns kExitUsage.
  int usageError(const QString& problem);
};

class CommandTable {
 public:
  static CommandTable& instance();
  void add(Command command);
  const Command* find(const QString& name) const;
  // Sorted by name.
  QList<const Command*> all() const;

 private:
  std::map<QString, Command> commands_;
};

struct CommandRegistration {
  explicit CommandRegistration(Command command) { CommandTable::instance().add(std::move(command)); }
};

// "usage: qorctl NAME ARGUMENTS", with "[--api-base-url URL]" for a command that talks
// to the service.
QString usageLine(const Command& command);
// The usage line, the summary and the details, for `qorctl NAME --help`; a part's own
// help when the arguments name one.
QString commandHelp(const Command& command, const QStringList& args = {});
// Says what was wrong, then the usage line, on `err`; returns kExitUsage.
int usageError(QTextStream& err, const Command& command, const QString& problem);
// Whether the arguments ask for the command's help rather than its work.
bool asksForHelp(const QStringList& args);

// How an argument that is not wanted is named: "unknown option --x" for anything
// that looks like an option (without its "=value"), else "unexpected argument "x"".
QString unexpectedArgument(const QString& arg);

// Takes the service's address (--api-base-url URL or --api-base-url=URL, anywhere) out
// of a service command's arguments and makes it the app's setting. What was wrong with
// it when it has no value or the value is no http(s) address.
std::optional<QString> takeServiceOption(QStringList& args);
// Whether the arguments carry that option, in either form.
bool hasServiceOption(const QStringList& args);

}  // namespace qor::client::qorctl
