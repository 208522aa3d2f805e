#include "agent_report.h"

namespace qor::client::qorctl {

nlohmann::json toJson(const QString& value) { return value.toStdString(); }

nlohmann::json toJson(const QStringList& value) {
  auto array = nlohmann::json::array();
  for (const auto& item : value) array.push_back(item.toStdString());
  return array;
}

std::optional<int> parseCount(const QString& text) {
  bool ok = false;
  const int value = text.toInt(&ok);
  if (!ok || value < 0 || text.startsWith(QLatin1Char('+'))) return std::nullopt;
  return value;
}

}  // namespace qor::client::qorctl
