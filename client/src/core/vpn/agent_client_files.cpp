// The two files the client reads directly rather than over the pipe: the session token
// the agent wrote for this user, and the agent's own log.
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include "core/platform/user_folders.h"
#include "core/vpn/agent_client.h"

namespace qor::client {

QString AgentClient::authTokenPath() {
  const auto path = platform::agentTokenPath();
  return path ? QFileInfo(*path).filePath() : QString();
}

std::optional<QString> AgentClient::readAuthToken(NetworkLog& log) {
  const QString path = authTokenPath();
  if (path.isEmpty() || !QFileInfo::exists(path)) return std::nullopt;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    log.warn(QStringLiteral("agent"), QStringLiteral("cannot read token file: ") + file.errorString());
    return std::nullopt;
  }
  const QString token = QString::fromUtf8(file.readAll()).trimmed();
  if (file.error() != QFileDevice::NoError) {
    log.warn(QStringLiteral("agent"), QStringLiteral("cannot read token file: ") + file.errorString());
    return std::nullopt;
  }
  if (token.isEmpty()) return std::nullopt;
  return token;
}

QString AgentClient::agentLogFolder() { return QFileInfo(platform::agentLogFolder()).filePath(); }

Result<QStringList> AgentClient::agentLogTail(int lines) {
  // The agent writes one file per UTC day, agent.log.YYYY-MM-DD; the newest holds the
  // lines that explain the failure being reported.
  const QDir folder(agentLogFolder());
  const QStringList daily = folder.entryList({QStringLiteral("agent.log.*")}, QDir::Files, QDir::Name);
  if (daily.isEmpty()) {
    const QString today = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd"));
    return Error(QStringLiteral("no agent.log at %1")
                     .arg(QDir::toNativeSeparators(folder.filePath(QStringLiteral("agent.log.") + today)))
                     .toStdString());
  }
  QFile file(folder.filePath(daily.last()));
  if (!file.open(QIODevice::ReadOnly)) {
    return Error(QStringLiteral("could not read agent.log: %1").arg(file.errorString()).toStdString());
  }
  QStringList all = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
  if (!all.isEmpty() && all.last().isEmpty()) all.removeLast();  // the final newline
  for (QString& line : all) {
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
  }
  const qsizetype keep = std::max<qsizetype>(0, std::min<qsizetype>(lines, all.size()));
  return all.mid(all.size() - keep);
}

QString AgentClient::readAgentLogTail(int lines) {
  auto tail = agentLogTail(lines);
  if (!tail) return QStringLiteral("(%1)").arg(QString::fromStdString(tail.error().to_string()));
  return tail->join(QLatin1Char('\n'));
}

}  // namespace qor::client
