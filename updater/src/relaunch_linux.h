// The Linux relaunch with its view of logind given, so tests can play a console session.
#pragma once

#include <filesystem>
#include <memory>

#include "login_sessions.h"
#include "relaunch.h"

namespace qor::updater {

// `source` null: logind does not run, so nobody can be found at the console.
// `cgroup_root` is where the control-group hierarchies are mounted.
std::unique_ptr<Relauncher> make_console_user_relauncher(std::shared_ptr<login::LoginSessionSource> source,
                                                        const std::filesystem::path& cgroup_root = "/sys/fs/cgroup");

}  // namespace qor::updater
