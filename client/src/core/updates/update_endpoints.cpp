#include "core/updates/update_endpoints.h"

#include "core/platform/release_platform.h"

namespace qor::updates {
namespace {

QString releasePath(const char* leaf) {
  const std::string_view platform = client::platform::releasePlatform();
  return QStringLiteral("/client/updates/") +
         QString::fromLatin1(platform.data(), static_cast<qsizetype>(platform.size())) + u'/' +
         QLatin1String(leaf);
}

}  // namespace

QString latestUpdatePath() { return releasePath("latest"); }
QString updateStreamPath() { return releasePath("stream"); }

}  // namespace qor::updates
