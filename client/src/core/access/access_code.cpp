/*
 * Validates access codes, shapes them for submission and formats them as they are typed. A full
 * twelve characters from the formatter always pass isValidAccessCode, because its alphabet is a
 * subset of the validator's.
 */
#include "core/access/access_code.h"

#include <QtCore/QRegularExpression>

namespace qor::access {
namespace {

const QLatin1String kPrefix("QOR-");
// The characters the code field keeps: no I, L, O, 0 or 1, which read alike.
const QLatin1String kInputAlphabet("ABCDEFGHJKMNPQRSTUVWXYZ23456789");
constexpr int kCodeCharacters = 12;
constexpr int kGroup = 4;

}  // namespace

bool isValidAccessCode(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral("^QOR-[A-Z2-9]{4}-[A-Z2-9]{4}-[A-Z2-9]{4}$"));
  return pattern.match(text.trimmed()).hasMatch();
}

QString accessCodeForSubmit(const QString& text) {
  QString rest = text.trimmed();
  if (rest.toUpper().startsWith(kPrefix)) rest = rest.mid(kPrefix.size());
  // The second trim removes a space after the prefix: " qor- ABCD-EFGH-JKMN" becomes
  // "QOR-ABCD-EFGH-JKMN".
  return kPrefix + rest.trimmed();
}

FormattedCode QorCodeInputFormatter::format(const QString& edited) {
  QString compact;
  for (QChar c : edited) {
    if (!c.isSpace() && c != QLatin1Char('-')) compact.append(c);
  }
  compact = compact.toUpper();
  // This runs after dashes and spaces are gone, so "qor-ab" and "QOR ab" both lose the prefix.
  // Typed characters that themselves begin with QOR lose those three too.
  if (compact.startsWith(QLatin1String("QOR"))) compact = compact.mid(3);
  QString kept;
  for (QChar c : compact) {
    if (kept.size() == kCodeCharacters) break;
    // Letters are already upper case here, so only characters outside the alphabet are dropped,
    // such as 0 or I.
    if (QString(kInputAlphabet).contains(c)) kept.append(c);
  }
  if (kept.isEmpty()) return {};
  QString text = kPrefix;
  for (int i = 0; i < kept.size(); i += kGroup) {
    if (i > 0) text.append(QLatin1Char('-'));
    text.append(kept.mid(i, kGroup));
  }
  return {text, static_cast<int>(text.size())};
}

}  // namespace qor::access
