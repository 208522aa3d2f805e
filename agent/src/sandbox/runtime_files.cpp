#include "sandbox/runtime_files.h"

#include "atomic_file.h"
#include "sandbox/path_text.h"
#include "service/paths.h"
#include "sha256.h"

namespace qor::agent::sandbox {
namespace fs = std::filesystem;

Result<fs::path> write_config(const fs::path& runtime_dir, const json::Json& profile) {
  std::error_code ec;
  fs::create_directories(runtime_dir.parent_path(), ec);
  Status folder = ec ? Status(Error(ec.message())) : ensure_private_dir(runtime_dir);
  if (!folder) return std::move(folder).error().context("create_dir_all " + path_text(runtime_dir));

  const fs::path final_path = runtime_dir / "config.json";
  const std::string tmp = path_text(files::temp_path_for(final_path));
  const Status written = files::write_file_atomically(
      final_path, json::dump_pretty(profile, 2),
      {.create_context = "open tmp file " + tmp,
       .write_context = "write tmp file " + tmp,
       .replace_context = "rename " + tmp + " -> " + path_text(final_path)});
  if (!written) return written.error().context("write_config");
  return final_path;
}

Result<std::string> profile_hash(const json::Json& profile) {
  return sha256_hex(json::dump_compact(profile)).context("hash profile");
}

}  // namespace qor::agent::sandbox
