// The download helper's account for tests that check its confinement: looked up, and
// created the way setup and the packages do when it is missing (tests run as root).
#pragma once

#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "proc_view.h"
#include "update/fetch_launch.h"

namespace qor::agent::update_testing {

struct FetchAccount {
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;
};

// nullopt, with the reason in `why`, when the helper cannot run as its own account here.
inline std::optional<FetchAccount> fetch_account(std::string& why) {
  if (::geteuid() != 0) {
    why = "only an agent running as root starts the helper as its own account";
    return std::nullopt;
  }
  if (const passwd* found = ::getpwnam(update::kFetchUser)) return FetchAccount{found->pw_uid, found->pw_gid};
  auto script = process::ChildProcess::spawn("/bin/bash", {QOR_CREATE_SYSTEM_USER, update::kFetchUser, "QOR VPN update download"});
  if (!script) {
    why = script.error().to_string();
    return std::nullopt;
  }
  auto run = process::run_to_end(*script);
  if (const passwd* found = ::getpwnam(update::kFetchUser)) return FetchAccount{found->pw_uid, found->pw_gid};
  why = "cannot create the account " + std::string(update::kFetchUser) + ": " +
        (run ? run->out + run->err : run.error().to_string());
  return std::nullopt;
}

// The processes running as `uid` that have not ended (zombies waiting for their reaper
// do not count).
inline std::vector<int> live_processes_of(std::uint32_t uid) {
  std::vector<int> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto status = test_support::proc_status(std::stoi(name));
    const auto uid_field = status.find("Uid");
    const auto state = status.find("State");
    if (uid_field == status.end() || state == status.end() || state->second.starts_with("Z")) continue;
    if (uid_field->second.starts_with(std::to_string(uid) + "\t")) found.push_back(std::stoi(name));
  }
  return found;
}

}  // namespace qor::agent::update_testing
