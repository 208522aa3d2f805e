// Linux has no taskkill; the processes are found in /proc. A process belongs to a program
// when the file name of its executable (/proc/{pid}/exe, whose target gains " (deleted)"
// once the file was replaced or removed) equals the name. Processes whose executable
// cannot be read (kernel threads, or a process that is going away) are passed over; we
// run as root, so every user's processes can be read. Children are found through the
// parent id in /proc/{pid}/stat, all the way down, like taskkill /T. Everything found is
// sent SIGKILL, like taskkill /F; the updater itself is never on the list.
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "process_killer.h"

namespace qor::updater {
namespace {

namespace fs = std::filesystem;

struct ProcessEntry {
  pid_t pid = 0;
  pid_t parent = 0;
  std::string program;  // file name of the executable; empty when unknown
};

std::string program_of(pid_t pid) {
  std::error_code ec;
  std::string target = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string();
  if (ec) return {};
  constexpr std::string_view kDeleted = " (deleted)";
  if (target.size() > kDeleted.size() && target.ends_with(kDeleted)) target.resize(target.size() - kDeleted.size());
  return fs::path(target).filename().string();
}

// The parent id from /proc/{pid}/stat: the field after the command name, which is in
// parentheses and may itself hold spaces and parentheses, hence the last ')'.
pid_t parent_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = stat.rfind(')');
  if (close == std::string::npos || close + 4 >= stat.size()) return 0;
  // ") S 1234 ..."
  const char* first = stat.data() + close + 4;
  pid_t parent = 0;
  std::from_chars(first, stat.data() + stat.size(), parent);
  return parent;
}

std::vector<ProcessEntry> list_processes() {
  std::vector<ProcessEntry> out;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    pid_t pid = 0;
    auto [parsed_to, err] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (err != std::errc() || parsed_to != name.data() + name.size()) continue;
    out.push_back({pid, parent_of(pid), program_of(pid)});
  }
  return out;
}

class ProcKiller final : public ProcessKiller {
 public:
  Status kill_by_name(const std::string& image, bool with_children) override {
    const auto processes = list_processes();
    std::set<pid_t> doomed;
    for (const auto& p : processes) {
      if (p.program == image) doomed.insert(p.pid);
    }
    if (with_children) {
      std::multimap<pid_t, pid_t> children;
      for (const auto& p : processes) children.emplace(p.parent, p.pid);
      std::vector<pid_t> todo(doomed.begin(), doomed.end());
      while (!todo.empty()) {
        const pid_t parent = todo.back();
        todo.pop_back();
        auto [first, last] = children.equal_range(parent);
        for (auto it = first; it != last; ++it) {
          if (doomed.insert(it->second).second) todo.push_back(it->second);
        }
      }
    }
    doomed.erase(::getpid());
    for (pid_t pid : doomed) ::kill(pid, SIGKILL);  // one that is already gone is fine
    return {};
  }
};

}  // namespace

std::unique_ptr<ProcessKiller> make_system_process_killer() { return std::make_unique<ProcKiller>(); }

}  // namespace qor::updater
