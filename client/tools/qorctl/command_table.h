// qorctl's commands. Each command group lives in a file of its own and registers its
// entries with a static CommandRegistration, so adding a group touches no other file:
//
//   static const qorctl::CommandRegistration kPing{{
//       "ping", "", "Checks that the agent answers.",
//       [](qorctl::CommandContext& ctx, QStringList) -> async::Task<int> { ... }}};
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTextStream>

#include <functional>
#include <map>

#include "core/async/task.h"
#include "core/vpn/agent_client.h"

namespace qor::client::qorctl {

// Exit codes: one per outcome, so scripts can tell them apart.
enum ExitCode : int {
  kExitOk = 0,
  kExitUsage = 1,          // unknown command or bad arguments
  kExitRpcError = 2,       // the agent refused or the exchange failed
  kExitNotRunning = 3,     // the agent could not be reached
  kExitNotInstalled = 4,   // the agent's service is not installed
  kExitLocalFailure = 5,   // a local input (such as a profile file) could not be used
};

struct CommandContext {
  AgentClient& agent;
  QTextStream& out;  // the result, as JSON
  QTextStream& err;  // messages for people
};

struct Command {
  QString name;
  QString arguments;  // as shown in the usage text, e.g. "[N]"
  QString summary;
  std::function<async::Task<int>(CommandContext&, QStringList)> run;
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

}  // namespace qor::client::qorctl
