#include "core/diagnostics/secret_scrubber.h"

#include <QtCore/QRegularExpression>

#include <array>

namespace qor::client {
namespace {

const std::array<QRegularExpression, 6>& secretPatterns() {
  using Re = QRegularExpression;
  static const std::array<QRegularExpression, 6> patterns = {
      // A bearer token, with the header name when it is there.
      Re(QStringLiteral(R"((?:authorization\s*[:=]\s*)?bearer\s+[A-Za-z0-9._~+/=-]{8,})"), Re::CaseInsensitiveOption),
      // key=value or key: value pairs of secrets, quoted or not.
      Re(QStringLiteral(R"((?:refresh[_-]?token|access[_-]?token|token|secret|password)\s*[:=]\s*["']?[A-Za-z0-9._~+/=-]{6,}["']?)"),
         Re::CaseInsensitiveOption),
      // JSON Web Tokens.
      Re(QStringLiteral(R"(\beyJ[A-Za-z0-9_-]{4,}\.[A-Za-z0-9_-]{4,}\.[A-Za-z0-9_-]{4,}\b)")),
      // Other three-part tokens.
      Re(QStringLiteral(R"(\b[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{8,}\b)")),
      // Access-key codes, typed in any case.
      Re(QStringLiteral(R"(\bQOR-[A-Z0-9]{3,}(?:-[A-Z0-9]{3,})+\b)"), Re::CaseInsensitiveOption),
      // Anything long and opaque enough to be a token.
      Re(QStringLiteral(R"(\b[A-Za-z0-9_-]{40,}\b)")),
  };
  return patterns;
}

}  // namespace

QString scrubSecrets(const QString& text) {
  QString out = text;
  for (const QRegularExpression& pattern : secretPatterns()) out.replace(pattern, QString::fromLatin1(kRedacted));
  return out;
}

QString scrubKnownSecrets(const QString& text, const QStringList& secrets) {
  QString out = text;
  for (const QString& secret : secrets) {
    if (secret.size() >= 8) out.replace(secret, QString::fromLatin1(kRedacted));
  }
  return out;
}

QStringList scrubLines(const QStringList& lines) {
  QStringList out;
  out.reserve(lines.size());
  for (const QString& line : lines) out.append(scrubSecrets(line));
  return out;
}

}  // namespace qor::client
