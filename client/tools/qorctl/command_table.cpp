#include "command_table.h"

#include "core/api/api_config.h"

namespace qor::client::qorctl {

int CommandContext::usageError(const QString& problem) { return qorctl::usageError(err, command, problem); }

int usageError(QTextStream& err, const Command& command, const QString& problem) {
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
  QString line = (QStringLiteral("usage: qorctl ") + command.name + QLatin1Char(' ') + command.arguments).trimmed();
  if (command.talksToService) {
    line += QStringLiteral(" [") + QLatin1String(api::kApiBaseUrlOption) + QStringLiteral(" URL]");
  }
  return line;
}

QString commandHelp(const Command& command, const QStringList& args) {
  if (command.helpFor) {
    if (std::optional<QString> part = command.helpFor(args)) return *part;
  }
  QString text = usageLine(command) + QStringLiteral("\n\n") + command.summary + QLatin1Char('\n');
  if (!command.details.isEmpty()) text += QLatin1Char('\n') + command.details + QLatin1Char('\n');
  return text;
}

bool asksForHelp(const QStringList& args) {
  return args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"));
}

QString unexpectedArgument(const QString& arg) {
  if (arg.size() > 1 && arg.startsWith(QLatin1Char('-'))) {
    return QStringLiteral("unknown option ") + arg.section(u'=', 0, 0);
  }
  return QStringLiteral("unexpected argument \"%1\"").arg(arg);
}

bool hasServiceOption(const QStringList& args) {
  const QString option = QString::fromLatin1(api::kApiBaseUrlOption);
  for (const QString& arg : args) {
    if (arg == option || arg.startsWith(option + u'=')) return true;
  }
  return false;
}

std::optional<QString> takeServiceOption(QStringList& args) {
  const QString option = QString::fromLatin1(api::kApiBaseUrlOption);
  std::optional<QString> chosen;
  for (qsizetype i = 0; i < args.size();) {
    if (args[i] == option) {
      if (i + 1 >= args.size()) return option + QStringLiteral(" needs a URL");
      chosen = args[i + 1];
      args.remove(i, 2);
    } else if (args[i].startsWith(option + u'=')) {
      chosen = args[i].mid(option.size() + 1);
      args.removeAt(i);
    } else {
      ++i;
    }
  }
  if (!chosen) return std::nullopt;
  const QUrl url = api::usableApiBaseUrl(*chosen);
  if (url.isEmpty()) return QStringLiteral("%1 must be an http or https address, not \"%2\"").arg(option, *chosen);
  api::setApiBaseUrl(url);
  return std::nullopt;
}

}  // namespace qor::client::qorctl
