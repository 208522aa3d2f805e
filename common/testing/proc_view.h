// What /proc shows of a process: its status fields, environment and confinement.
// For tests that check how a child was confined. Linux only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace qor::test_support {

// Named fields of /proc/<pid>/status, values without their leading white space.
inline std::map<std::string, std::string> proc_status(int pid) {
  std::map<std::string, std::string> fields;
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    auto value = line.substr(colon + 1);
    const auto start = value.find_first_not_of(" \t");
    fields[line.substr(0, colon)] = start == std::string::npos ? "" : value.substr(start);
  }
  return fields;
}

// The environment a process started with, one "NAME=value" per entry.
inline std::vector<std::string> proc_environment(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  const std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::string> entries;
  std::size_t start = 0;
  for (std::size_t end; (end = all.find('\0', start)) != std::string::npos; start = end + 1) {
    entries.push_back(all.substr(start, end - start));
  }
  return entries;
}

// How a confined child differs from running as `uid` and `gid` (real, effective, saved and
// file-system ids alike, no supplementary groups) with exactly `caps` (as /proc shows
// them, 16 hexadecimal digits) in every capability set, the bounding set included, and
// no_new_privs set: one text per difference, none when it is confined so.
inline std::vector<std::string> confinement_differences(int pid, std::uint32_t uid, std::uint32_t gid,
                                                        const std::string& caps) {
  auto status = proc_status(pid);
  std::map<std::string, std::string> wanted{{"Groups", ""}, {"NoNewPrivs", "1"}};
  const std::string u = std::to_string(uid);
  const std::string g = std::to_string(gid);
  wanted["Uid"] = u + "\t" + u + "\t" + u + "\t" + u;
  wanted["Gid"] = g + "\t" + g + "\t" + g + "\t" + g;
  for (const char* set : {"CapInh", "CapPrm", "CapEff", "CapBnd", "CapAmb"}) wanted[set] = caps;
  std::vector<std::string> differences;
  for (const auto& [field, value] : wanted) {
    if (status[field] != value) differences.push_back(field + ": " + status[field] + " (wanted " + value + ")");
  }
  return differences;
}

}  // namespace qor::test_support
