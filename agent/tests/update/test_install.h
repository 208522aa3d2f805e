// A test install folder laid out like the packages: {dir}/agent/qor-agent (the test
// build of the agent) beside {dir}/agent/qor-updater, a stub that records how it was
// started instead of replacing anything. Shared by the agent's update tests and the
// client's, which drive the same agent.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "test_package.h"
#include "test_pki.h"

namespace qor::agent::update_testing {

// A stub updater script: writes `marker`, its own path and its arguments, one a line,
// to `record` (whole, through a rename, so a reader never sees half of it).
std::string stub_updater(const std::string& marker, const std::filesystem::path& record);

// Makes {dir}/agent/qor-agent (a copy of `agent_exe`) beside a copy of the download
// helper qor-fetch and {dir}/agent/qor-updater (the stub with the marker "installed"
// recording to `record`); the agent program's path.
std::filesystem::path make_test_install(const std::filesystem::path& dir, const std::filesystem::path& agent_exe,
                                        const std::filesystem::path& record);

// Waits until the stub wrote `record` (a safety limit only bounds a broken run); its
// lines, empty when it never ran.
std::vector<std::string> wait_updater_record(const std::filesystem::path& record);

// What a suite of tests driving the test agent shares: a folder of its own (removed at
// the end), the test authority with a server certificate for `host`, the test agent
// installed beside the recording stub updater, and the key the agent is told to trust:
// the development key, whose seed file `qor-release` signs with.
struct TestAgentSuite {
  TestAgentSuite(const std::string& name, const std::string& host, const std::filesystem::path& test_agent_exe);
  ~TestAgentSuite();
  TestAgentSuite(const TestAgentSuite&) = delete;
  TestAgentSuite& operator=(const TestAgentSuite&) = delete;

  std::filesystem::path record_path() const { return root / "updater-record"; }
  // A fresh folder for the next test, with no record of an earlier updater run.
  std::filesystem::path next_test_root();
  // The test agent's switches: trust this suite's authority and key, and find `host`
  // at the loopback server listening on `port`.
  std::vector<std::string> agent_switches(const std::string& host, int port) const;

  std::filesystem::path root;
  TestPki pki;
  std::filesystem::path install;
  std::filesystem::path agent_exe;
  std::filesystem::path key_file;
  SigningKey key;

 private:
  int tests_ = 0;
};

}  // namespace qor::agent::update_testing
