// taskkill.exe by its full path.
#include "child_process.h"
#include "process_killer.h"
#include "system_command.h"

namespace qor::updater {
namespace {

class TaskKill final : public ProcessKiller {
 public:
  // Runs taskkill /F, with /T when children are included, and /IM with the image name. Any failure
  // reported by run_system_command is returned unchanged, and its output is not used.
  Status kill_by_name(const std::string& image, bool with_children) override {
    std::vector<std::string> args{"/F"};
    if (with_children) args.emplace_back("/T");
    args.emplace_back("/IM");
    args.push_back(image);
    auto out = run_system_command(taskkill_exe(), args);
    if (!out) return std::move(out).error();
    return {};
  }

 private:
  // Falls back to C:\Windows when env_path gives no SystemRoot.
  static std::filesystem::path taskkill_exe() {
    const auto root = process::env_path("SystemRoot").value_or(std::filesystem::path(L"C:\\Windows"));
    return root / L"System32" / L"taskkill.exe";
  }
};

}  // namespace

std::unique_ptr<ProcessKiller> make_system_process_killer() { return std::make_unique<TaskKill>(); }

}  // namespace qor::updater
