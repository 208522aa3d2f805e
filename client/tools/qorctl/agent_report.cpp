#include "agent_report.h"

namespace qor::client::qorctl {

QString noTokenHint() {
  const QString path = AgentClient::authTokenPath();
  return QStringLiteral("no token file at %1 (the agent writes it for the user at the console while it runs; "
                        "LOCALAPPDATA, else HOME, says where it is looked for)")
      .arg(path.isEmpty() ? QStringLiteral("any path: neither LOCALAPPDATA nor HOME is set") : path);
}

QString notInstalledText(const AgentClient& agent) {
  return QStringLiteral("no agent answers at %1, and no agent service is installed "
                        "to start one")
      .arg(QString::fromStdString(agent.pipePath()));
}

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
