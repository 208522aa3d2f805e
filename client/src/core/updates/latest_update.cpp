#include "core/updates/latest_update.h"

#include "core/api/json_fields.h"

namespace qor::updates {

bool LatestUpdate::hasPackage() const {
  return !packageUrl.isEmpty() && !packageSha256.isEmpty() && !packageSig.isEmpty();
}

Result<LatestUpdate> parseLatestUpdate(const QJsonObject& json) {
  api::JsonFields f(json, "release manifest");
  LatestUpdate u;
  u.version = f.text("version");
  u.url = f.text("url");
  u.packageUrl = f.optionalText("package_url").value_or(QString());
  u.packageSha256 = f.optionalText("package_sha256").value_or(QString());
  u.packageSig = f.optionalText("package_sig").value_or(QString());
  u.releasedAt = f.optionalTime("released_at");
  // Members the client does not use still have to be of their type: a manifest that
  // gets them wrong was not produced by the release pipeline and is not trusted.
  (void)f.optionalText("sha256");
  (void)f.optionalText("notes");
  (void)f.optionalInteger("size_bytes");
  return api::finish(f, std::move(u));
}

}  // namespace qor::updates
