/*
 * Output helpers for the command-line tool: each JSON value is printed as one compact line, Qt
 * strings and string lists become JSON strings and arrays, and an optional count argument is
 * parsed from the argument list.
 */
#include "agent_output.h"

namespace qor::client::qorctl {

void printJson(QTextStream& out, const nlohmann::json& value) {
  out << QString::fromStdString(value.dump()) << '\n';
}

nlohmann::json toJson(const QString& value) { return value.toStdString(); }

nlohmann::json toJson(const QStringList& value) {
  auto array = nlohmann::json::array();
  for (const auto& item : value) array.push_back(item.toStdString());
  return array;
}

// A missing argument gives the fallback, while text that is not an integer or is negative gives no
// value; zero is accepted.
std::optional<int> countArgument(const QStringList& args, qsizetype index, int fallback) {
  if (args.size() <= index) return fallback;
  bool ok = false;
  const int value = args.at(index).toInt(&ok);
  if (!ok || value < 0) return std::nullopt;
  return value;
}

}  // namespace qor::client::qorctl
