// Whether this process is alone in a network namespace of its own. Tests and benchmarks
// that may engage the kill-switch check it first: the kill-switch closes the namespace it
// runs in, and it must never be the machine's own.
#pragma once

#include <fstream>
#include <string>

namespace qor::test_support {

// True when this process's namespace has an interface besides loopback: then it is not
// a namespace of its own, and an engaged kill-switch would close a real network.
inline bool seesARealNetwork() {
  std::ifstream dev("/proc/self/net/dev");  // the interfaces of this process's namespace
  if (!dev) return true;
  std::string line;
  for (int header = 0; header < 2 && std::getline(dev, line); ++header) {
  }
  while (std::getline(dev, line)) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    const auto start = line.find_first_not_of(' ');
    if (line.substr(start, colon - start) != "lo") return true;
  }
  return false;
}

}  // namespace qor::test_support
