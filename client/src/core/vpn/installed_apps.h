// The applications offered in the split-tunnel picker. Each platform finds candidates
// its own way (Start-menu shortcuts on Windows, desktop entries on Linux); both then go
// through the same filtering, icon decoding and ordering here.
#pragma once

#include <QByteArray>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/installed_apps_scan.h"

namespace qor::vpn {

struct InstalledApp {
  std::string id;  // lower-case executable file name
  std::string label;
  std::optional<QByteArray> icon;  // PNG

  // The picker keys applications by executable: one entry per id.
  friend bool operator==(const InstalledApp& a, const InstalledApp& b) { return a.id == b.id; }
};

// What a platform scan found, before filtering. `icon` is the platform's reference to
// the icon (Base64 PNG on Windows, a theme icon name or file on Linux).
using AppCandidate = client::platform::AppCandidate;

// Turns an icon reference into PNG bytes; none when it cannot.
using IconDecoder = std::function<std::optional<QByteArray>(const std::string&)>;

// Renders theme icons to PNG. Rendering needs the GUI library, which the client core
// does not link; the app supplies an implementation, and without one apps have no icon.
class AppIconRenderer {
 public:
  virtual ~AppIconRenderer() = default;
  // `icon` is a theme icon name or an absolute file path, as desktop entries give it.
  virtual std::optional<QByteArray> renderPng(const std::string& icon) const = 0;
};

// Lower-cases ids; drops empty ids, our own programs and repeated ids (first wins);
// labels missing ones by the id; decodes icons of the kept entries; sorts by label
// compared in lower case.
std::vector<InstalledApp> finishInstalledApps(const std::vector<AppCandidate>& candidates,
                                              const IconDecoder& decodeIcon);

// Base64 text to bytes; none for empty or malformed text.
std::optional<QByteArray> decodeBase64Icon(const std::string& base64);

// Scans this computer. Never fails: any error gives an empty list. It blocks on file
// or process I/O, so run it on a worker; the renderer is called on the same thread.
std::vector<InstalledApp> loadInstalledApps(const AppIconRenderer* renderer = nullptr);

}  // namespace qor::vpn

template <>
struct std::hash<qor::vpn::InstalledApp> {
  std::size_t operator()(const qor::vpn::InstalledApp& app) const noexcept {
    return std::hash<std::string>()(app.id);
  }
};
