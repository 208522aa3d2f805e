#include "sandbox/runtime_files.h"

#include <cerrno>
#include <fstream>

#include "sandbox/path_text.h"
#include "sandbox/replace_file.h"
#include "sha256.h"

namespace qor::agent::sandbox {
namespace fs = std::filesystem;

namespace {

Status write_file(const fs::path& path, const std::string& bytes) {
  errno = 0;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return Error(errno_text(errno)).context("open tmp file " + path_text(path));
  // Owner-only before any content lands: the secret must never be readable by others.
  std::error_code ec;
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, ec);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.flush();
  if (!out) return Error(errno_text(errno)).context("write tmp file " + path_text(path));
  return {};
}

}  // namespace

Result<fs::path> write_config(const fs::path& runtime_dir, const json::Json& profile) {
  std::error_code ec;
  fs::create_directories(runtime_dir, ec);
  if (ec) return Error(ec.message()).context("create_dir_all " + path_text(runtime_dir));
  fs::permissions(runtime_dir, fs::perms::owner_all, ec);
  if (ec) return Error(ec.message()).context("restrict " + path_text(runtime_dir));

  const fs::path tmp = runtime_dir / "config.json.tmp";
  const fs::path final_path = runtime_dir / "config.json";
  if (auto st = write_file(tmp, json::dump_pretty(profile, 2)); !st) {
    return std::move(st).error().context("write_config");
  }
  if (auto st = replace_file(tmp, final_path); !st) {
    return std::move(st).error()
        .context("rename " + path_text(tmp) + " -> " + path_text(final_path))
        .context("write_config");
  }
  return final_path;
}

Result<std::string> profile_hash(const json::Json& profile) {
  return sha256_hex(json::dump_compact(profile)).context("hash profile");
}

}  // namespace qor::agent::sandbox
