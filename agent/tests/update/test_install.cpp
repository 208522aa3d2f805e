/*
 * Builds and inspects the install the update tests drive. stub_updater writes a recording shell
 * script, make_test_install lays out the agent, the fetch helper and that stub, and
 * wait_updater_record polls for what the stub wrote. TestAgentSuite ties these together for a
 * suite: a fresh temporary root, the test authority, the install and the development signing key,
 * with next_test_root handing each test its own folder and clearing the previous record.
 */
#include "test_install.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace qor::agent::update_testing {

namespace fs = std::filesystem;

std::string stub_updater(const std::string& marker, const fs::path& record) {
  // For marker "installed" and record /tmp/r the script prints "installed", $0 and each argument
  // on its own line into /tmp/r.tmp, then moves it to /tmp/r; marker and path sit inside single
  // quotes, so neither may contain one.
  return "#!/bin/sh\nprintf '%s\\n' '" + marker + "' \"$0\" \"$@\" > '" + record.string() + ".tmp' && mv '" +
         record.string() + ".tmp' '" + record.string() + "'\n";
}

fs::path make_test_install(const fs::path& dir, const fs::path& agent_exe, const fs::path& record) {
  fs::create_directories(dir / "agent");
  const fs::path agent = dir / "agent" / "qor-agent";
  fs::copy_file(agent_exe, agent, fs::copy_options::overwrite_existing);
  // The agent starts its download helper from its own folder.
  fs::copy_file(QOR_FETCH_EXE, dir / "agent" / fs::path(QOR_FETCH_EXE).filename(),
                fs::copy_options::overwrite_existing);
  // The stream is a temporary, so the script is flushed and closed before its mode is set.
  std::ofstream(dir / "agent" / "qor-updater") << stub_updater("installed", record);
  fs::permissions(dir / "agent" / "qor-updater", fs::perms(0755));
  return agent;
}

std::vector<std::string> wait_updater_record(const fs::path& record) {
  // At most 1500 waits of 20 ms, about 30 seconds.
  for (int i = 0; i < 1500 && !fs::exists(record); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // If the record never appeared the stream fails to open and no lines are read.
  std::ifstream in(record);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TestAgentSuite::TestAgentSuite(const std::string& name, const std::string& host, const fs::path& test_agent_exe)
    : root(fs::temp_directory_path() / name) {
  // Clears what an earlier run with the same name left behind.
  fs::remove_all(root);
  fs::create_directories(root);
  // Set explicitly so the folder's mode does not depend on the process umask.
  fs::permissions(root, fs::perms(0755));
  pki = make_test_pki(root / "pki", host);
  install = root / "install";
  agent_exe = make_test_install(install, test_agent_exe, record_path());
  key_file = QOR_DEV_SIGNING_KEY_FILE;
  std::ifstream seed(key_file);
  std::string seed_hex;
  // Only the first whitespace-separated token of the file is taken as the seed.
  seed >> seed_hex;
  key = SigningKey::from_seed_hex(seed_hex);
}

TestAgentSuite::~TestAgentSuite() {
  std::error_code ignored;
  fs::remove_all(root, ignored);
}

fs::path TestAgentSuite::next_test_root() {
  // Folders are named t0, t1, t2 in call order.
  const fs::path dir = root / ("t" + std::to_string(tests_++));
  fs::create_directories(dir);
  // Without the old record a later wait sees only this test's updater run.
  fs::remove(record_path());
  return dir;
}

std::vector<std::string> TestAgentSuite::agent_switches(const std::string& host, int port) const {
  return {"--update-ca", pki.ca_cert.string(), "--update-resolve", host + ":" + std::to_string(port) + ":127.0.0.1",
          "--update-pubkey", key.public_hex};
}

}  // namespace qor::agent::update_testing
