#include "child_process.h"
#include "sandbox/engine_search.h"

namespace qor::agent::sandbox {

const char* engine_file_name() { return "sing-box.exe"; }

std::vector<std::filesystem::path> packaged_engine_locations() {
  auto program_files = process::env_path("ProgramFiles");
  if (!program_files) return {};
  return {*program_files / "QOR" / "bin" / "sing-box.exe"};
}

}  // namespace qor::agent::sandbox
