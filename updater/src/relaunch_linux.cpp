// The client for the console's user on Linux: logind names the session in the
// foreground of seat0 and its user; the client starts detached (it outlives us), as that
// user with the user's groups, in an environment built from the user and the session
// (session_environment.h), in the install folder, inside the session's control group.
// Without logind, nobody can be found at the console.
#include <filesystem>
#include <fstream>
#include <vector>

#include "child_process.h"
#include "login_sessions.h"
#include "relaunch_linux.h"
#include "session_environment.h"
#include "user_account.h"
#include "utf8_path.h"

namespace qor::updater {
namespace {

namespace fs = std::filesystem;

// LANG= from the system's locale settings, where distributions keep it.
std::string system_lang() {
  for (const char* file : {"/etc/locale.conf", "/etc/default/locale"}) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("LANG=", 0) != 0) continue;
      std::string value = line.substr(5);
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      return value;
    }
  }
  return {};
}

// The compositor's socket: the first "wayland-N" socket in the runtime folder.
std::string wayland_socket(const fs::path& runtime_dir) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(runtime_dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("wayland-", 0) == 0 && !name.ends_with(".lock") && entry.is_socket(ec)) return name;
  }
  return {};
}

// The "cgroup.procs" files that put a process into `group` on every hierarchy logind may
// read it from: the unified one, and the named "systemd" one of a hybrid layout.
std::vector<fs::path> control_group_files(const std::string& group, const fs::path& cgroup_root) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const char* hierarchy : {"", "unified", "systemd"}) {
    const fs::path root = cgroup_root / hierarchy;
    if (!fs::exists(root / "cgroup.procs", ec)) continue;  // not a mounted hierarchy
    const fs::path file = root / fs::path(group).relative_path() / "cgroup.procs";
    if (fs::exists(file, ec)) files.push_back(file);
  }
  return files;
}

class ConsoleUserRelauncher final : public Relauncher {
 public:
  ConsoleUserRelauncher(std::shared_ptr<login::LoginSessionSource> source, fs::path cgroup_root)
      : source_(std::move(source)), cgroup_root_(std::move(cgroup_root)) {}

  Status relaunch(const fs::path& ui_exe, const fs::path& install_dir) override {
    if (!source_) return Error("no active console session");
    auto session = source_->active_session_of_seat(login::kConsoleSeat);
    if (!session) return std::move(session).error().context("find the console session");
    if (!*session) return Error("no active console session");
    auto uid = source_->user_of_session(**session);
    if (!uid) return std::move(uid).error().context("user of session " + **session);
    auto user = users::find_user(*uid);
    if (!user) return std::move(user).error();
    auto groups = users::groups_of(*user);
    if (!groups) return std::move(groups).error();

    const login::SessionFacts facts = source_->facts_of_session(**session);
    SessionEnvironmentFacts env;
    env.user = user->name;
    env.home = user->home;
    env.shell = user->shell;
    env.uid = *uid;
    env.session = **session;
    env.session_type = facts.type;
    env.display = facts.display;
    const fs::path runtime = "/run/user/" + std::to_string(*uid);
    std::error_code ec;
    if (fs::is_directory(runtime, ec)) {
      env.runtime_dir = runtime.string();
      env.session_bus = fs::is_socket(runtime / "bus", ec);
      if (facts.type == "wayland") env.wayland_display = wayland_socket(runtime);
    }
    env.lang = system_lang();

    // The updater runs in a unit of its own, outside every session: a client left there
    // would not count as the console user's, and the agent would refuse it. It is
    // started into the session's own control group instead.
    const auto control_groups = control_group_files(facts.control_group, cgroup_root_);
    if (facts.control_group.empty() || control_groups.empty()) {
      return Error("no control group found for session " + **session +
                   (facts.control_group.empty() ? std::string() : " (" + facts.control_group + ")"));
    }

    process::DetachedOptions options;
    options.control_groups = control_groups;
    options.environment = session_environment(env);
    options.working_dir = install_dir;
    options.run_as = process::RunAs{user->uid, user->gid};
    options.groups.assign(groups->begin(), groups->end());
    auto started = process::spawn_detached(ui_exe, {}, options);
    if (!started) return std::move(started).error().context("start " + path_text(ui_exe) + " as " + user->name);
    return {};
  }

 private:
  std::shared_ptr<login::LoginSessionSource> source_;  // null without logind
  fs::path cgroup_root_;
};

}  // namespace

std::unique_ptr<Relauncher> make_console_user_relauncher(std::shared_ptr<login::LoginSessionSource> source,
                                                        const fs::path& cgroup_root) {
  return std::make_unique<ConsoleUserRelauncher>(std::move(source), cgroup_root);
}

std::unique_ptr<Relauncher> make_system_relauncher() {
  return make_console_user_relauncher(login::logind_runs() ? login::make_sd_login_source() : nullptr);
}

}  // namespace qor::updater
