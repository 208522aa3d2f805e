#include "command_table.h"

namespace qor::client::qorctl {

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

}  // namespace qor::client::qorctl
