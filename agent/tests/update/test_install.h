// A test install folder laid out like the packages: {dir}/agent/qor-agent (the test
// build of the agent) beside {dir}/agent/qor-updater, a stub that records how it was
// started instead of replacing anything. Shared by the agent's update tests and the
// client's, which drive the same agent.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qor::agent::update_testing {

// A stub updater script: writes `marker`, its own path and its arguments, one a line,
// to `record` (whole, through a rename, so a reader never sees half of it).
std::string stub_updater(const std::string& marker, const std::filesystem::path& record);

// Makes {dir}/agent/qor-agent (a copy of `agent_exe`) and {dir}/agent/qor-updater (the
// stub with the marker "installed" recording to `record`); the agent program's path.
std::filesystem::path make_test_install(const std::filesystem::path& dir, const std::filesystem::path& agent_exe,
                                        const std::filesystem::path& record);

// Waits until the stub wrote `record` (a safety limit only bounds a broken run); its
// lines, empty when it never ran.
std::vector<std::string> wait_updater_record(const std::filesystem::path& record);

}  // namespace qor::agent::update_testing
