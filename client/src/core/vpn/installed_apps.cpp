#include "core/vpn/installed_apps.h"

#include <QString>

#include <algorithm>
#include <unordered_set>

#include "core/vpn/split_types.h"
#include "core/vpn/text_util.h"
#include "core/vpn/vpn_json.h"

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

std::vector<AppCandidate> decodeScanOutput(std::string_view output) {
  const std::string text = trimmed(output);
  if (text.empty()) return {};
  auto parsed = json::parse_ordered(text);
  if (!parsed.ok()) return {};
  // PowerShell prints a lone application as an object rather than a list of one.
  const Json list = parsed->is_object() ? Json::array({*parsed}) : *parsed;
  if (!list.is_array()) return {};
  std::vector<AppCandidate> candidates;
  for (const Json& element : list) {
    if (!element.is_object()) continue;
    auto text_or_empty = [&](const char* key) {
      const std::string* value = textAt(element, key);
      return value ? *value : std::string();
    };
    candidates.push_back({text_or_empty("id"), text_or_empty("label"), text_or_empty("icon")});
  }
  return candidates;
}

std::optional<QByteArray> decodeBase64Icon(const std::string& base64) {
  auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(base64),
                                                QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || decoded.decoded.isEmpty()) return std::nullopt;
  return decoded.decoded;
}

}  // namespace qor::vpn
