#include "command_table.h"

namespace qor::client::qorctl {

int CommandContext::usageError(const QString& problem) {
  err << "qorctl " << command.name << ": " << problem << '\n' << usageLine(command) << '\n';
  return kExitUsage;
}

CommandTable& CommandTable::instance() {
  static CommandTable table;
  return table;
}

void CommandTable::add(Command command) {
  const QString name = command.name;
  commands_.insert_or_assign(name, std::move(command));
}

const Command* CommandTable::find(const QString& name) const {
  const auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

QList<const Command*> CommandTable::all() const {
  QList<const Command*> list;
  for (const auto& [name, command] : commands_) list.append(&command);
  return list;
}

QString usageLine(const Command& command) {
  return (QStringLiteral("usage: qorctl ") + command.name + QLatin1Char(' ') + command.arguments).trimmed();
}

QString commandHelp(const Command& command) {
  QString text = usageLine(command) + QStringLiteral("\n\n") + command.summary + QLatin1Char('\n');
  if (!command.details.isEmpty()) text += QLatin1Char('\n') + command.details + QLatin1Char('\n');
  return text;
}

bool asksForHelp(const QStringList& args) {
  return args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"));
}

QString unexpectedArgument(const QString& arg) {
  if (arg.size() > 1 && arg.startsWith(QLatin1Char('-'))) return QStringLiteral("unknown option ") + arg;
  return QStringLiteral("unexpected argument \"%1\"").arg(arg);
}

}  // namespace qor::client::qorctl
