#include "core/platform/installed_apps_scan.h"

#include <cstdint>

#include "core/platform/text.h"
#include "json_util.h"
#include "utf8.h"

namespace qor::client::platform {
namespace {

// Errors are silenced so a broken shortcut never spoils the output; the output is
// forced to UTF-8 because the console code page would mangle non-ASCII labels. Inside
// ForEach-Object, `return` moves on to the next shortcut.
constexpr std::string_view kScript = R"ps(
$ErrorActionPreference = 'SilentlyContinue'
[Console]::OutputEncoding = [System.Text.Encoding]::UTF8
Add-Type -AssemblyName System.Drawing
$shell = New-Object -ComObject WScript.Shell
$roots = @(
  (Join-Path $env:ProgramData 'Microsoft\Windows\Start Menu\Programs'),
  (Join-Path $env:APPDATA 'Microsoft\Windows\Start Menu\Programs')
)
$seen = @{}
$apps = New-Object System.Collections.Generic.List[object]
foreach ($root in $roots) {
  if (-not (Test-Path -LiteralPath $root)) { continue }
  Get-ChildItem -LiteralPath $root -Recurse -Filter '*.lnk' | ForEach-Object {
    $target = $shell.CreateShortcut($_.FullName).TargetPath
    if (-not $target) { return }
    if (-not $target.ToLowerInvariant().EndsWith('.exe')) { return }
    if (-not (Test-Path -LiteralPath $target -PathType Leaf)) { return }
    $id = [System.IO.Path]::GetFileName($target).ToLowerInvariant()
    if ($seen.ContainsKey($id)) { return }
    $seen[$id] = $true
    $icon = ''
    try {
      $ico = [System.Drawing.Icon]::ExtractAssociatedIcon($target)
      if ($ico) {
        $bitmap = $ico.ToBitmap()
        $stream = New-Object System.IO.MemoryStream
        $bitmap.Save($stream, [System.Drawing.Imaging.ImageFormat]::Png)
        $icon = [Convert]::ToBase64String($stream.ToArray())
        $stream.Dispose(); $bitmap.Dispose(); $ico.Dispose()
      }
    } catch { $icon = '' }
    $apps.Add([pscustomobject]@{ id = $id; label = $_.BaseName; icon = $icon })
  }
}
$apps | ConvertTo-Json -Compress
)ps";

// UTF-8 to UTF-16 code units; a malformed byte becomes U+FFFD.
std::u16string toUtf16(std::string_view utf8) {
  std::u16string out;
  char32_t cp = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t length = decode_utf8(utf8, i, cp);
    if (length == 0) {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    i += length;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string base64(const std::string& bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t chunk = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    const std::size_t left = bytes.size() - i;
    if (left > 1) chunk |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (left > 2) chunk |= static_cast<unsigned char>(bytes[i + 2]);
    out.push_back(kAlphabet[(chunk >> 18) & 0x3F]);
    out.push_back(kAlphabet[(chunk >> 12) & 0x3F]);
    out.push_back(left > 1 ? kAlphabet[(chunk >> 6) & 0x3F] : '=');
    out.push_back(left > 2 ? kAlphabet[chunk & 0x3F] : '=');
  }
  return out;
}

}  // namespace

std::string_view installedAppsScript() { return kScript; }

std::string encodePowerShellCommand(std::string_view utf8Script) {
  std::string littleEndian;
  for (char16_t unit : toUtf16(utf8Script)) {
    littleEndian.push_back(static_cast<char>(unit & 0xFF));
    littleEndian.push_back(static_cast<char>(unit >> 8));
  }
  return base64(littleEndian);
}

std::vector<std::string> installedAppsScanArguments() {
  return {"-NoProfile",          "-NonInteractive", "-ExecutionPolicy", "Bypass",
          "-EncodedCommand",     encodePowerShellCommand(installedAppsScript())};
}

std::vector<AppCandidate> decodeScanOutput(std::string_view output) {
  const std::string text = trimmed(std::string(output));
  if (text.empty()) return {};
  auto parsed = json::parse_ordered(text);
  if (!parsed.ok()) return {};
  // PowerShell prints a lone application as an object rather than a list of one.
  const json::OrderedJson list = parsed->is_object() ? json::OrderedJson::array({*parsed}) : *parsed;
  if (!list.is_array()) return {};
  std::vector<AppCandidate> candidates;
  for (const auto& element : list) {
    if (!element.is_object()) continue;
    auto textOrEmpty = [&](const char* key) {
      const auto it = element.find(key);
      return it != element.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    candidates.push_back({textOrEmpty("id"), textOrEmpty("label"), textOrEmpty("icon")});
  }
  return candidates;
}

}  // namespace qor::client::platform
