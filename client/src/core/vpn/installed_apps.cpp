#include "core/vpn/installed_apps.h"

#include <QString>

#include <algorithm>
#include <unordered_set>

#include "core/vpn/split_types.h"
#include "core/vpn/text_util.h"

namespace qor::vpn {

std::vector<InstalledApp> finishInstalledApps(const std::vector<AppCandidate>& candidates,
                                              const IconDecoder& decodeIcon) {
  std::vector<InstalledApp> apps;
  std::unordered_set<std::string> seen;
  for (const AppCandidate& candidate : candidates) {
    std::string id = lowered(candidate.id);
    if (id.empty() || isQorOwnApp(id) || !seen.insert(id).second) continue;
    std::string label = candidate.label.empty() ? id : candidate.label;
    std::optional<QByteArray> icon;
    if (!candidate.icon.empty() && decodeIcon) icon = decodeIcon(candidate.icon);
    apps.push_back(InstalledApp{std::move(id), std::move(label), std::move(icon)});
  }
  std::stable_sort(apps.begin(), apps.end(), [](const InstalledApp& a, const InstalledApp& b) {
    return QString::fromStdString(a.label).toLower() < QString::fromStdString(b.label).toLower();
  });
  return apps;
}

std::optional<QByteArray> decodeBase64Icon(const std::string& base64) {
  auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(base64),
                                                QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || decoded.decoded.isEmpty()) return std::nullopt;
  return decoded.decoded;
}

std::vector<InstalledApp> loadInstalledApps(const AppIconRenderer* renderer) {
  const client::platform::AppScan scan = client::platform::scanInstalledApps();
  IconDecoder decode;
  if (scan.icons == client::platform::IconForm::base64Png) {
    decode = decodeBase64Icon;
  } else if (renderer) {
    decode = [renderer](const std::string& icon) { return renderer->renderPng(icon); };
  }
  return finishInstalledApps(scan.candidates, decode);
}

}  // namespace qor::vpn
