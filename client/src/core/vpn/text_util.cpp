#include "core/vpn/text_util.h"

#include <QString>

#include <algorithm>

namespace qor::vpn {
namespace {

QString toQt(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

std::string trimmed(std::string_view text) { return toQt(text).trimmed().toStdString(); }

std::string lowered(std::string_view text) { return toQt(text).toLower().toStdString(); }

bool containsWhiteSpace(std::string_view text) {
  const QString qt = toQt(text);
  return std::any_of(qt.begin(), qt.end(), [](QChar c) { return c.isSpace(); });
}

}  // namespace qor::vpn
