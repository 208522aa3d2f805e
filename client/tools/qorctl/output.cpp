#include "output.h"

#include <QtCore/QJsonDocument>

#include "json_util.h"

namespace qor::client::qorctl {

void Output::print(const nlohmann::json& value) {
  stream_ << QString::fromStdString(readable_ ? json::dump_pretty(value) : json::dump_compact(value))
          << '\n';
}

void Output::print(const nlohmann::ordered_json& value) {
  stream_ << QString::fromStdString(readable_ ? json::dump_pretty(value) : json::dump_compact(value))
          << '\n';
  // Commands that follow a flow print a line per step; a reader must see each at once.
  stream_.flush();
}

void Output::print(const QJsonObject& object) {
  // Through the same writer as every other result, so all commands print alike.
  const QByteArray compact = QJsonDocument(object).toJson(QJsonDocument::Compact);
  print(nlohmann::ordered_json::parse(compact.toStdString(), nullptr, false));
}

}  // namespace qor::client::qorctl
