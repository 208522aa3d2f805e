// A start that could not finish: the failure of the strict session read, and the texts
// of the failure screen that is shown instead of the app.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <optional>

namespace qor::boot {

// The one step whose failure stops the start.
struct BootFailure {
  QString step;
  QString cause;
  // "шаг запуска «{step}» не прошёл: {cause}"
  QString text() const;
};

inline const QString kFailureTitle = QStringLiteral("QOR VPN не смог запуститься");
inline const QString kFailureExplanation = QStringLiteral(
    "Приложение не повреждено — сорвался один из шагов запуска. Запусти его ещё раз: если повторится, QOR "
    "откроется без сохранённого входа, и ключ можно будет ввести заново. А этот текст пришли в поддержку, и мы "
    "починим.");
inline const QString kCopyReportButton = QStringLiteral("Скопировать отчёт");
inline const QString kCloseButton = QStringLiteral("Закрыть");
inline constexpr int kFailureContentMaxWidth = 560;

// What the failure screen shows and copies.
struct BootFailureScreen {
  QString error;
  QString stack;
  std::optional<QString> logPath;

  // "Подробный лог: {path}" under the error, when the log's path is known.
  std::optional<QString> logLine() const;
  // The text "Скопировать отчёт" puts on the clipboard.
  QString report(const QDateTime& localNow = QDateTime::currentDateTime()) const;
};

}  // namespace qor::boot
