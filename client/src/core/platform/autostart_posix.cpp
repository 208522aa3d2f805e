// Linux: a desktop entry in the user's autostart folder, which every XDG session reads
// at login. A copy marked Hidden=true is the desktop's own way to switch an entry off,
// so it counts as not installed.
#include <cstdlib>
#include <fstream>

#include "atomic_file.h"
#include "core/platform/autostart.h"

namespace qor::client::platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* kEntryName = "qor-vpn.desktop";

std::optional<fs::path> autostartFile() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && *config == '/') return fs::path(config) / "autostart" / kEntryName;
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return fs::path(home) / ".config" / "autostart" / kEntryName;
  return std::nullopt;
}

// Exec= takes a quoted program path with `"`, `` ` ``, `$` and `\` escaped.
std::string quotedExec(const fs::path& executable) {
  std::string out = "\"";
  for (char c : executable.string()) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string entryText(const fs::path& executable) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=QOR VPN\n"
         "Exec=" + quotedExec(executable) + "\n"
         "Icon=qor-vpn\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

}  // namespace

std::string autostartLocation() {
  auto file = autostartFile();
  return file ? file->string() : std::string("~/.config/autostart/") + kEntryName + " (HOME is not set)";
}

bool autostartInstalled() {
  auto file = autostartFile();
  if (!file) return false;
  std::ifstream in(*file);
  if (!in) return false;
  bool exec = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Exec=", 0) == 0 && line.size() > 5) exec = true;
    if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return false;
  }
  return exec;
}

Status installAutostart(const fs::path& executable) {
  auto file = autostartFile();
  if (!file) return Error("neither XDG_CONFIG_HOME nor HOME is set").context("install the autostart entry");
  std::error_code ec;
  fs::create_directories(file->parent_path(), ec);
  if (ec) return Error(ec.message()).context("create " + file->parent_path().string());
  files::AtomicWriteOptions options;
  options.mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
  return files::write_file_atomically(*file, entryText(executable), options)
      .context("install the autostart entry " + file->string());
}

Status removeAutostart() {
  auto file = autostartFile();
  if (!file) return {};
  std::error_code ec;
  fs::remove(*file, ec);
  if (ec) return Error(ec.message()).context("remove the autostart entry " + file->string());
  return {};
}

}  // namespace qor::client::platform
