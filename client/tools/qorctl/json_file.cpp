#include "json_file.h"

#include <QtCore/QFile>

#include <algorithm>

namespace qor::client::qorctl {

namespace {

// Where the parser stopped, as an editor counts it: lines and columns from 1. `byte`
// is the parser's count of bytes read, the last of which it could not accept.
QString position(const std::string& text, std::size_t byte) {
  const std::size_t at = std::min(byte == 0 ? 0 : byte - 1, text.size());
  const auto before = text.begin() + static_cast<std::ptrdiff_t>(at);
  const auto line = 1 + std::count(text.begin(), before, '\n');
  const auto lineStart = at == 0 ? std::string::npos : text.rfind('\n', at - 1);
  const std::size_t column = lineStart == std::string::npos ? at + 1 : at - lineStart;
  return QStringLiteral("line %1, column %2").arg(line).arg(column);
}

}  // namespace

Result<nlohmann::ordered_json> readJsonFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return Error(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()).toStdString());
  }
  const std::string text = file.readAll().toStdString();
  try {
    return nlohmann::ordered_json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    return Error(QStringLiteral("%1 is not JSON (%2)").arg(path, position(text, e.byte)).toStdString());
  }
}

}  // namespace qor::client::qorctl
