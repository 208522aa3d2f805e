// Keeps a damaged preferences file from stopping the app: a file whose root is not a
// JSON object, or that does not parse, is moved aside ("{path}.corrupt-{stamp}", never
// deleted) and the app starts with empty preferences. Runs before the preferences store
// opens the file.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <filesystem>
#include <functional>
#include <optional>

#include "core/boot/boot_trace.h"

namespace qor::boot {

class PrefsGuard {
 public:
  // `file`: the preferences file, or nothing when no location is known.
  PrefsGuard(std::optional<std::filesystem::path> file, BootTrace& trace,
             client::NetworkLog& log = client::NetworkLog::instance());

  // The app's preferences file; when the app's support folder cannot be named, marks
  // "каталог настроек" failed and falls back to %APPDATA%\com.qor\qor_client (nothing
  // when APPDATA is empty).
  static std::optional<std::filesystem::path> locate(BootTrace& trace, const EnvReader& env = processEnvironment());

  // True when the file exists, or when no location is known.
  bool hasStoredState() const;
  // Quarantines the file when its content cannot be the preferences object.
  void ensureUsable();

  // "{path}.corrupt-{local ISO-8601 time, ':' as '-', cut at the first '.'}".
  static std::filesystem::path quarantinePath(const std::filesystem::path& file, const QDateTime& localNow);
  // How the first bytes are logged: two-digit lower-case hex separated by spaces.
  static QString hexBytes(const QByteArray& bytes);

 private:
  void quarantine(const QString& reason);

  std::optional<std::filesystem::path> file_;
  BootTrace& trace_;
  client::NetworkLog& log_;
};

}  // namespace qor::boot
