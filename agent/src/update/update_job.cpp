#include "update/update_job.h"

#include <utility>

#include "atomic_file.h"
#include "child_process.h"
#include "file_copy.h"
#include "service/log.h"
#include "service/paths.h"
#include "utf8_path.h"
#include "update/fetch_run.h"
#include "update/package_verify.h"
#include "update/release_check.h"
#include "update/updater_launch.h"
#include "update/zip_extract.h"

namespace qor::agent::update {

namespace fs = std::filesystem;

namespace {

constexpr log::Logger kLog{"qor_agent::update"};

Error fs_error(const std::error_code& ec, std::string what) { return Error(ec.message()).context(std::move(what)); }

Status check_stop(const std::stop_token& stop) {
  if (stop.stop_requested()) return Error("update cancelled");
  return {};
}

Status prepare_update_dir(const fs::path& dir) {
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  std::error_code ec;
  fs::create_directories(dir.parent_path(), ec);
  if (ec) return fs_error(ec, "create update dir");
  // What lands here is later run with full rights: nobody else may change it. Created
  // private (0700) rather than narrowed after the fact.
  return ensure_private_dir(dir).context("create update dir");
}

struct InstallLayout {
  fs::path agent_dir;
  fs::path install_dir;
};

Result<InstallLayout> locate_install() {
  auto exe = process::current_executable();
  if (!exe) return std::move(exe).error().context("current_exe");
  InstallLayout layout;
  layout.agent_dir = exe->parent_path();
  if (layout.agent_dir.empty() || layout.agent_dir == *exe) return Error("agent exe has no parent");
  layout.install_dir = layout.agent_dir.parent_path();
  if (layout.install_dir.empty() || layout.install_dir == layout.agent_dir) return Error("install dir resolve");
  return layout;
}

// The new release's updater when the package has one, else the installed one; copied to
// the update folder, from where it is always started.
Status stage_updater(const fs::path& staging_dir, const fs::path& agent_dir, const fs::path& staged) {
  std::error_code ec;
  fs::path chosen = staging_dir / "agent" / kUpdaterName;
  if (!fs::is_regular_file(chosen, ec)) {
    chosen = agent_dir / kUpdaterName;
    if (!fs::is_regular_file(chosen, ec)) return Error(std::string(kUpdaterName) + " not found (package nor install)");
  }
  if (Status st = files::copy_file_replacing(chosen, staged); !st) {
    return std::move(st).context("stage updater to temp");
  }
  // An archive made without Unix modes leaves the file unexecutable on Linux.
  fs::permissions(staged,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                      fs::perms::others_exec,
                  ec);
  if (ec) return fs_error(ec, "stage updater to temp");
  return {};
}

}  // namespace

UpdatePaths UpdatePaths::under(const fs::path& data_dir, std::uint64_t job) {
  const fs::path dir = agent::update_dir(data_dir);
  return {dir, dir / ("staging-" + std::to_string(job)), dir / kUpdaterName, dir / "breadcrumb.json"};
}

fs::path client_executable(const fs::path& install_dir) { return install_dir / kClientName; }

std::string breadcrumb_text(const fs::path& staging_dir, const fs::path& install_dir, const std::string& version) {
  json::OrderedJson crumb;
  crumb["staging_dir"] = path_text(staging_dir);
  crumb["install_dir"] = path_text(install_dir);
  crumb["ui_exe"] = path_text(client_executable(install_dir));
  crumb["service_name"] = "qor-agent";
  crumb["version"] = version;
  return json::dump_pretty(crumb, 2);
}

Status run_update(const UpdateRequest& request, const JobContext& context) {
  const UpdatePaths paths = UpdatePaths::under(context.data_dir, context.job);
  if (Status st = prepare_update_dir(paths.update_dir); !st) return st;

  auto package = fetch_package(FetchJob{
      request.url, context.settings, paths.update_dir,
      [&](std::uint64_t downloaded, std::uint64_t total) { context.report(phase::Downloading{downloaded, total}); },
      context.stop});
  if (!package) return std::move(package).error();
  if (Status st = check_stop(context.stop); !st) return st;

  context.report(phase::Verifying{});
  if (Status st = verify_package(*package, request.sha256, request.sig, context.settings.pubkey_hex); !st) return st;
  kLog.info("update: package verified (sha256 + ed25519), {} bytes", package->size());
  std::string version;
  {
    // The archive reads the package in place, so it is closed before the package goes.
    auto archive = PackageArchive::open(*package);
    if (!archive) return std::move(archive).error();
    // What the package is comes from its signed record, never from the request: nothing
    // is unpacked for a release this agent must not install.
    auto release = check_release(*archive, request.version,
                                 {context.settings.platform, context.settings.installed_version});
    if (!release) return std::move(release).error();
    version = release->version;

    context.report(phase::Extracting{});
    std::error_code ec;
    fs::create_directories(paths.staging_dir, ec);
    if (ec) return fs_error(ec, "create staging");
    if (Status st = archive->extract_to(paths.staging_dir, context.stop); !st) return st;
  }
  std::string().swap(*package);  // up to 512 MiB, no longer needed
  if (Status st = check_stop(context.stop); !st) return st;

  auto layout = locate_install();
  if (!layout) return std::move(layout).error();
  if (Status st = stage_updater(paths.staging_dir, layout->agent_dir, paths.staged_updater); !st) return st;
  if (Status st = files::write_file_atomically(
          paths.breadcrumb, breadcrumb_text(paths.staging_dir, layout->install_dir, version),
          files::AtomicWriteOptions{.create_context = "", .write_context = "", .replace_context = ""})
                      .context("write breadcrumb");
      !st) {
    return st;
  }

  // An overridden job must not hand its half of a reused update folder to an updater.
  if (Status st = check_stop(context.stop); !st) return st;
  context.report(phase::Applying{version});
  if (Status st = spawn_updater(paths.staged_updater, paths.breadcrumb); !st) return st;
  kLog.info("update: detached {} launched for {}", kUpdaterName, version);
  return {};
}

}  // namespace qor::agent::update
