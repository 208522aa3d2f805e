/*
 * Reads, writes and removes the strict-failure marker file in an optional folder. Each operation
 * does nothing when no folder is known, and each swallows filesystem errors.
 */
#include "core/boot/boot_flags.h"

#include <QtCore/QDateTime>

#include <system_error>

#include "atomic_file.h"
#include "core/platform/user_folders.h"

namespace qor::boot {
namespace fs = std::filesystem;

BootFlags::BootFlags(std::optional<fs::path> folder) : folder_(std::move(folder)) {}

BootFlags BootFlags::forThisUser() { return BootFlags(client::platform::clientLocalFolder()); }

std::optional<fs::path> BootFlags::markerPath() const {
  if (!folder_) return std::nullopt;
  return *folder_ / kStrictFailureMarker;
}

bool BootFlags::previousBootFailedStrict() const {
  auto path = markerPath();
  std::error_code ec;
  // An error while checking counts as no marker, so an unreadable folder never forces the lenient
  // read.
  return path && fs::exists(*path, ec) && !ec;
}

void BootFlags::markStrictFailure() const {
  auto path = markerPath();
  if (!path) return;
  std::error_code ec;
  // The folder may not exist yet; its error code is ignored, and the write's result is discarded
  // too.
  fs::create_directories(*folder_, ec);
  // The content is the current time with milliseconds and offset; readers only test whether the
  // file exists.
  const QByteArray written = QDateTime::currentDateTime().toOffsetFromUtc(QDateTime::currentDateTime().offsetFromUtc())
                                 .toString(Qt::ISODateWithMs)
                                 .toUtf8();
  (void)files::write_file_atomically(*path, std::string_view(written.constData(), static_cast<std::size_t>(written.size())));
}

void BootFlags::clearStrictFailure() const {
  auto path = markerPath();
  if (!path) return;
  std::error_code ec;
  fs::remove(*path, ec);
}

}  // namespace qor::boot
