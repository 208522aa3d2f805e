/*
 * Picks the API base URL once per process and caches it in a function-local static, unless
 * setApiBaseUrl stored one first. Arguments win over the environment, which wins over the built-in
 * production address. An unusable value at any step is skipped silently.
 */
#include "core/api/api_config.h"

#include <QtCore/QCoreApplication>

#include <optional>

namespace qor::api {
namespace {

std::optional<QUrl>& chosen() {
  static std::optional<QUrl> url;
  return url;
}

}  // namespace

QUrl usableApiBaseUrl(const QString& text) {
  QUrl url(text.trimmed(), QUrl::StrictMode);
  if (!url.isValid() || (url.scheme() != "https" && url.scheme() != "http") || url.host().isEmpty()) return {};
  return url;
}

QUrl chooseApiBaseUrl(const QStringList& arguments) {
  const QString option = QString::fromLatin1(kApiBaseUrlOption);
  // Index 0 is skipped as the program name. The first usable option wins, and a trailing
  // "--api-base-url" with no value is ignored.
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& arg = arguments[i];
    QString value;
    if (arg.startsWith(option + '=')) {
      value = arg.mid(option.size() + 1);
    } else if (arg == option && i + 1 < arguments.size()) {
      value = arguments[i + 1];
    } else {
      continue;
    }
    if (QUrl url = usableApiBaseUrl(value); !url.isEmpty()) return url;
  }
  if (QUrl url = usableApiBaseUrl(qEnvironmentVariable(kApiBaseUrlEnv)); !url.isEmpty()) return url;
  return QUrl(QString::fromLatin1(kProductionApiBaseUrl));
}

QUrl apiBaseUrl() {
  if (!chosen()) {
    // Without a QCoreApplication, only the environment and the production address can apply.
    const QStringList arguments = QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList();
    chosen() = chooseApiBaseUrl(arguments);
  }
  return *chosen();
}

void setApiBaseUrl(const QUrl& url) { chosen() = url; }

}  // namespace qor::api
