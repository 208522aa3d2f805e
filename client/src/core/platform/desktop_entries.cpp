#include "core/platform/desktop_entries.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "core/platform/text.h"

namespace qor::client::platform {
namespace fs = std::filesystem;
namespace {

// Executable names are compared without case; ASCII folding is enough for the names
// programs are installed under, and the picker folds the rest.
std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return text;
}

// The keys of the [Desktop Entry] group; localised keys ("Name[ru]") are kept apart.
std::map<std::string, std::string> mainGroup(std::string_view text) {
  std::map<std::string, std::string> keys;
  bool inMain = false;
  std::istringstream lines{std::string(text)};
  for (std::string line; std::getline(lines, line);) {
    line = trimmed(line);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      inMain = line == "[Desktop Entry]";
      continue;
    }
    const auto eq = line.find('=');
    if (!inMain || eq == std::string::npos) continue;
    keys.emplace(trimmed(line.substr(0, eq)), trimmed(line.substr(eq + 1)));
  }
  return keys;
}

// The first word of an Exec line, honouring double quotes.
std::string firstWord(std::string_view exec, std::size_t& pos) {
  while (pos < exec.size() && exec[pos] == ' ') ++pos;
  std::string word;
  bool quoted = false;
  for (; pos < exec.size(); ++pos) {
    const char c = exec[pos];
    if (c == '"') {
      quoted = !quoted;
    } else if (c == '\\' && quoted && pos + 1 < exec.size()) {
      word.push_back(exec[++pos]);
    } else if (c == ' ' && !quoted) {
      break;
    } else {
      word.push_back(c);
    }
  }
  return word;
}

// The program an Exec line starts; "env VAR=value program" names the program.
std::string execProgram(std::string_view exec) {
  std::size_t pos = 0;
  std::string word = firstWord(exec, pos);
  if (fs::path(word).filename() == "env") {
    do {
      word = firstWord(exec, pos);
    } while (word.find('=') != std::string::npos);
  }
  return fs::path(word).filename().string();
}

bool isTrue(const std::map<std::string, std::string>& keys, const char* key) {
  auto it = keys.find(key);
  return it != keys.end() && it->second == "true";
}

std::string valueOf(const std::map<std::string, std::string>& keys, const char* key) {
  auto it = keys.find(key);
  return it == keys.end() ? std::string() : it->second;
}

std::optional<std::string> readText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The desktop id: the path below "applications" with "/" turned into "-".
std::string desktopId(const fs::path& root, const fs::path& file) {
  std::string id = file.lexically_relative(root).generic_string();
  for (char& c : id) {
    if (c == '/') c = '-';
  }
  return id;
}

}  // namespace

std::optional<AppCandidate> parseDesktopEntry(std::string_view text) {
  const auto keys = mainGroup(text);
  if (valueOf(keys, "Type") != "Application") return std::nullopt;
  if (isTrue(keys, "Hidden") || isTrue(keys, "NoDisplay")) return std::nullopt;
  std::string program = execProgram(valueOf(keys, "Exec"));
  if (program.empty()) return std::nullopt;
  return AppCandidate{lowered(program), valueOf(keys, "Name"), valueOf(keys, "Icon")};
}

std::vector<AppCandidate> scanDesktopEntries(const std::vector<fs::path>& dataDirs) {
  std::vector<AppCandidate> candidates;
  std::set<std::string> seenIds;
  for (const fs::path& dir : dataDirs) {
    const fs::path root = dir / "applications";
    std::error_code ec;
    std::set<fs::path> files;  // sorted, so the result does not depend on directory order
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
      if (it->path().extension() == ".desktop" && it->is_regular_file(ec)) files.insert(it->path());
    }
    for (const fs::path& file : files) {
      if (!seenIds.insert(desktopId(root, file)).second) continue;
      auto text = readText(file);
      if (!text) continue;
      if (auto candidate = parseDesktopEntry(*text)) candidates.push_back(std::move(*candidate));
    }
  }
  return candidates;
}

std::vector<fs::path> xdgDataDirs() {
  std::vector<fs::path> dirs;
  const char* home = std::getenv("HOME");
  if (const char* dataHome = std::getenv("XDG_DATA_HOME"); dataHome && *dataHome) {
    dirs.emplace_back(dataHome);
  } else if (home && *home) {
    dirs.push_back(fs::path(home) / ".local" / "share");
  }
  const char* dataDirs = std::getenv("XDG_DATA_DIRS");
  std::string list = dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share";
  std::istringstream parts(list);
  for (std::string part; std::getline(parts, part, ':');) {
    if (!part.empty()) dirs.emplace_back(part);
  }
  return dirs;
}

}  // namespace qor::client::platform
