// The agent for the update tests: the same program, with the download settings taken
// from the test's arguments instead of the build.
//   --update-ca FILE          trust this CA bundle instead of the system's
//   --update-resolve H:P:A    pin host H, port P to address A
//   --update-cap BYTES        the package size cap
//   --update-pubkey HEX       the package verification key
#include <string>
#include <vector>

#include "app/agent_main.h"

int main(int argc, char** argv) {
  auto settings = qor::agent::update::UpdateSettings::built_in();
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--update-ca" && has_value) {
      settings.download.ca_file = argv[++i];
    } else if (arg == "--update-resolve" && has_value) {
      settings.download.resolve.emplace_back(argv[++i]);
    } else if (arg == "--update-cap" && has_value) {
      settings.download.size_cap = std::stoull(argv[++i]);
    } else if (arg == "--update-pubkey" && has_value) {
      settings.pubkey_hex = argv[++i];
    } else {
      rest.push_back(argv[i]);
    }
  }
  return qor::agent::agent_main(static_cast<int>(rest.size()), rest.data(), settings);
}
