#include "core/boot/prefs_guard.h"

#include <QtCore/QFile>

#include <nlohmann/json.hpp>

#include <system_error>

#include "core/storage/preferences_store.h"

namespace qor::boot {
namespace fs = std::filesystem;

namespace {

const QString kChannel = QStringLiteral("boot");

QString pathText(const fs::path& path) { return QString::fromStdString(path.string()); }

QString jsonTypeName(const nlohmann::json& value) { return QString::fromLatin1(value.type_name()); }

}  // namespace

PrefsGuard::PrefsGuard(std::optional<fs::path> file, BootTrace& trace, client::NetworkLog& log)
    : file_(std::move(file)), trace_(trace), log_(log) {}

std::optional<fs::path> PrefsGuard::locate(BootTrace& trace, const EnvReader& env) {
  fs::path primary = storage::PreferencesStore::defaultPath();
  if (!primary.empty()) return primary;
  trace.markFailed(QStringLiteral("каталог настроек"), QStringLiteral("папка данных приложения не найдена"));
  const std::optional<QString> appData = env("APPDATA");
  if (!appData) return std::nullopt;
  return fs::path(appData->toStdString()) / "com.qor" / "qor_client" / "shared_preferences.json";
}

bool PrefsGuard::hasStoredState() const {
  if (!file_) return true;
  std::error_code ec;
  return fs::exists(*file_, ec);
}

void PrefsGuard::ensureUsable() {
  if (!file_) return;
  std::error_code ec;
  if (!fs::exists(*file_, ec)) return;
  QFile file(pathText(*file_));
  if (!file.open(QIODevice::ReadOnly)) {
    trace_.markFailed(QStringLiteral("чтение файла настроек"), file.errorString());
    return;
  }
  const QByteArray content = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    trace_.markFailed(QStringLiteral("чтение файла настроек"), file.errorString());
    return;
  }
  file.close();
  if (content.isEmpty()) return;

  nlohmann::json root;
  try {
    root = nlohmann::json::parse(content.constData(), content.constData() + content.size());
  } catch (const nlohmann::json::exception& e) {
    log_.error(kChannel, QStringLiteral("файл настроек: %1").arg(QString::fromUtf8(e.what())));
    quarantine(QStringLiteral("файл не разбирается как JSON"));
    return;
  }
  if (root.is_object()) return;
  quarantine(QStringLiteral("корень JSON — %1, а не объект").arg(jsonTypeName(root)));
}

fs::path PrefsGuard::quarantinePath(const fs::path& file, const QDateTime& localNow) {
  QString stamp = localNow.toString(Qt::ISODateWithMs);
  stamp.replace(QLatin1Char(':'), QLatin1Char('-'));
  const qsizetype dot = stamp.indexOf(QLatin1Char('.'));
  if (dot >= 0) stamp.truncate(dot);
  fs::path out = file;
  out += ".corrupt-" + stamp.toStdString();
  return out;
}

QString PrefsGuard::hexBytes(const QByteArray& bytes) {
  QStringList parts;
  for (char c : bytes) parts.append(QStringLiteral("%1").arg(static_cast<unsigned char>(c), 2, 16, QLatin1Char('0')));
  return parts.join(QLatin1Char(' '));
}

void PrefsGuard::quarantine(const QString& reason) {
  const fs::path& path = *file_;
  qint64 length = -1;
  QByteArray head;
  QFile file(pathText(path));
  if (file.open(QIODevice::ReadOnly)) {
    length = file.size();
    head = file.read(32);
  }
  file.close();
  log_.error(kChannel, QStringLiteral("файл настроек: %1 | %2 | %3 байт | первые байты: %4")
                           .arg(reason, pathText(path), QString::number(length), hexBytes(head)));
  trace_.markFailed(QStringLiteral("файл настроек"), reason);

  const fs::path target = quarantinePath(path, QDateTime::currentDateTime());
  std::error_code ec;
  fs::rename(path, target, ec);
  if (ec) {
    trace_.markFailed(QStringLiteral("переименование настроек"), QString::fromStdString(ec.message()));
    return;
  }
  log_.info(kChannel, QStringLiteral("файл настроек убран в %1").arg(pathText(target)));
  trace_.mark(QStringLiteral("файл настроек убран в карантин"));
}

}  // namespace qor::boot
