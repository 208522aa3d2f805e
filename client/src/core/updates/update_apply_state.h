// Where one update stands in the client: handed to the agent, downloading, handed over
// to the updater (restarting), or ended in the browser fallback or an error. The app's
// sidebar button and snack bars show it; qorctl prints it.
#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <cstdint>
#include <optional>
#include <variant>

namespace qor::updates {

inline const QString kAgentUnavailableMessage =
    QStringLiteral("Агент недоступен — открываю страницу загрузки в браузере.");
inline const QString kUpdateFailedMessage =
    QStringLiteral("Не удалось обновить. Попробуйте ещё раз или скачайте в браузере.");
inline const QString kAutoUpdateUnavailableMessage =
    QStringLiteral("Автообновление недоступно — открываю страницу загрузки в браузере.");

struct UpdateApplyIdle {
  friend bool operator==(const UpdateApplyIdle&, const UpdateApplyIdle&) = default;
};
// The apply request is on its way to the agent.
struct UpdateApplyStarting {
  friend bool operator==(const UpdateApplyStarting&, const UpdateApplyStarting&) = default;
};
// 0 when the agent does not report them.
struct UpdateApplyDownloading {
  std::int64_t downloadedBytes = 0;
  std::int64_t totalBytes = 0;
  friend bool operator==(const UpdateApplyDownloading&, const UpdateApplyDownloading&) = default;
};
// The updater is replacing the installed files and will start the new client.
struct UpdateApplyRestarting {
  friend bool operator==(const UpdateApplyRestarting&, const UpdateApplyRestarting&) = default;
};
// The app opens `url` (the release's download page) in the browser.
struct UpdateApplyFallback {
  QString url;
  QString message;
  friend bool operator==(const UpdateApplyFallback&, const UpdateApplyFallback&) = default;
};
struct UpdateApplyError {
  QString message;
  std::optional<QString> url;  // the download page, when a release is still available
  friend bool operator==(const UpdateApplyError&, const UpdateApplyError&) = default;
};

using UpdateApplyState = std::variant<UpdateApplyIdle, UpdateApplyStarting, UpdateApplyDownloading,
                                      UpdateApplyRestarting, UpdateApplyFallback, UpdateApplyError>;

// {"state": "idle"|"starting"|"downloading"|"restarting"|"fallback"|"error", ...} with
// the variant's fields ("downloaded_bytes", "total_bytes", "url", "message").
QJsonObject updateApplyStateJson(const UpdateApplyState& state);

}  // namespace qor::updates
