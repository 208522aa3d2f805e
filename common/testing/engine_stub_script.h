// The engine stand-in with its knobs (QOR_ENGINE_STUB_*) set by a small shell script in
// front of it. The agent starts its engine with a fixed environment of its own, so knobs
// set in the test's environment never reach it; the script sets them on the far side.
// The script is readable and executable by everyone, so an engine running as its own
// user can start it too. POSIX only: the tests run on Linux.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace qor::test_support {

using Knobs = std::vector<std::pair<std::string, std::string>>;

// Writes `dir`/engine-with-knobs.sh, which runs `stub` with `knobs` in its environment,
// and returns its path. Knob values are plain numbers or words (no quotes).
inline std::filesystem::path engine_stub_with_knobs(const std::filesystem::path& dir,
                                                    const std::string& stub, const Knobs& knobs) {
  const auto script = dir / "engine-with-knobs.sh";
  {
    std::ofstream out(script, std::ios::trunc);
    out << "#!/bin/sh\n";
    for (const auto& [name, value] : knobs) out << "export " << name << "='" << value << "'\n";
    out << "exec '" << stub << "' \"$@\"\n";
  }
  std::filesystem::permissions(script, std::filesystem::perms::owner_all |
                                           std::filesystem::perms::group_read | std::filesystem::perms::group_exec |
                                           std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
  return script;
}

}  // namespace qor::test_support
