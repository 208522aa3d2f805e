#include "test_install.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace qor::agent::update_testing {

namespace fs = std::filesystem;

std::string stub_updater(const std::string& marker, const fs::path& record) {
  return "#!/bin/sh\nprintf '%s\\n' '" + marker + "' \"$0\" \"$@\" > '" + record.string() + ".tmp' && mv '" +
         record.string() + ".tmp' '" + record.string() + "'\n";
}

fs::path make_test_install(const fs::path& dir, const fs::path& agent_exe, const fs::path& record) {
  fs::create_directories(dir / "agent");
  const fs::path agent = dir / "agent" / "qor-agent";
  fs::copy_file(agent_exe, agent, fs::copy_options::overwrite_existing);
  std::ofstream(dir / "agent" / "qor-updater") << stub_updater("installed", record);
  fs::permissions(dir / "agent" / "qor-updater", fs::perms(0755));
  return agent;
}

std::vector<std::string> wait_updater_record(const fs::path& record) {
  for (int i = 0; i < 1500 && !fs::exists(record); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::ifstream in(record);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace qor::agent::update_testing
