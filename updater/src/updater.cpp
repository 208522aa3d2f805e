/*
 * Drives one update pass. run() takes the breadcrumb path from the first argument and logs what
 * update() returns. update() reads the breadcrumb, checks the staged tree, stops the service, ends
 * the programs and swaps the files. It then restarts the service and client whether the swap
 * succeeded or was rolled back. Every outside effect goes through the parts held in p_.
 */
#include "updater.h"

#include <cerrno>
#include <fstream>
#include <sstream>

#include "utf8_path.h"

namespace qor::updater {
namespace fs = std::filesystem;
namespace {

Result<std::string> read_text(const fs::path& path) {
  // errno is cleared first so a stale value is not reported when opening fails without setting it;
  // "cannot open" covers that case.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error(errno != 0 ? errno_text(errno) : "cannot open");
  std::ostringstream text;
  text << in.rdbuf();
  // Only bad() is a failure: an empty file reads as empty text and is left for parse_breadcrumb to
  // refuse.
  if (in.bad()) return Error("read failed");
  return text.str();
}

bool is_file(const fs::path& path) {
  std::error_code ec;
  // An error from either check counts as not a file. Any existing entry that is not a folder
  // passes.
  return fs::exists(path, ec) && !fs::is_directory(path, ec);
}

}  // namespace

fs::path rollback_dir_for(const fs::path& staging_dir) { return staging_dir.parent_path() / "rollback"; }

void Updater::run(const std::vector<std::string>& args) {
  if (args.empty()) {
    p_.log.line("FATAL: no breadcrumb path argument");
    return;
  }
  // Only the first argument is used; any further ones are ignored.
  if (auto done = update(path_from_text(args.front())); !done) {
    p_.log.line("FATAL: " + done.error().to_string());
    return;
  }
  p_.log.line("update applied successfully");
}

Status Updater::update(const fs::path& breadcrumb_path) {
  auto text = read_text(breadcrumb_path);
  if (!text) return std::move(text).error().context("read breadcrumb");
  auto parsed = parse_breadcrumb(*text);
  if (!parsed) return std::move(parsed).error().context("parse breadcrumb");
  const Breadcrumb& crumb = *parsed;
  p_.log.line("updater start: version=" + crumb.version + " install=" + path_text(crumb.install_dir) +
              " staging=" + path_text(crumb.staging_dir));

  // Checked before anything is stopped: a staged tree that cannot run here (another
  // platform's file names, a half-unpacked package) must not cost the machine its agent.
  if (auto staged = check_staging(crumb); !staged) return staged;
  stop_service(crumb);
  kill_programs();

  p_.log.line("swapping files…");
  FileSwap swap(p_.copier, p_.clock, p_.log, p_.timings.copy_retry);
  auto swapped = swap.apply(crumb.staging_dir, crumb.install_dir, rollback_dir_for(crumb.staging_dir));
  if (!swapped) {
    // The old release goes back and runs again; the run still ends as a failure.
    const int undone = swap.roll_back();
    p_.log.line("swap failed, rolled back " + std::to_string(undone) + " files: " + swapped.error().to_string());
    start_service_and_client(crumb);
    return std::move(swapped).error();
  }
  p_.log.line("swapped " + std::to_string(*swapped) + " files");
  start_service_and_client(crumb);

  // Cleanup runs only after the restart, and its errors are ignored. The breadcrumb is removed
  // last, so a pass that dies mid-cleanup leaves it on disk.
  std::error_code ignored;
  fs::remove_all(crumb.staging_dir, ignored);
  swap.discard_backup();
  fs::remove(breadcrumb_path, ignored);
  return {};
}

void Updater::stop_service(const Breadcrumb& crumb) {
  p_.log.line("stopping service…");
  (void)p_.services.stop(crumb.service_name);
  const auto started = p_.clock.now();
  for (;;) {
    auto state = p_.services.query(crumb.service_name);
    if (!state) {
      p_.log.line("sc query failed (retrying): " + state.error().to_string());
    } else if (*state != ServiceState::other) {
      return;
    }
    // With the default 500 ms poll and 20000 ms limit, a service stuck in other gets 42 queries;
    // the last comes at 20.5 s, and then the pass goes on anyway.
    if (p_.clock.now() - started > p_.timings.service_stop_limit) {
      p_.log.line("service did not reach STOPPED within timeout — proceeding");
      return;
    }
    p_.clock.sleep(p_.timings.service_poll);
  }
}

void Updater::kill_programs() {
  p_.log.line("killing UI + agent + sing-box…");
  // Their results do not matter: a program that is not running is not an error here.
  (void)p_.killer.kill_by_name(p_.layout.client_image, true);
  (void)p_.killer.kill_by_name(p_.layout.agent_image, false);
  (void)p_.killer.kill_by_name(p_.layout.engine_image, false);
  p_.clock.sleep(p_.timings.after_kill);
}

Status Updater::check_staging(const Breadcrumb& crumb) {
  // Only the client and agent executables are required. A folder at either path fails the check.
  if (is_file(crumb.staging_dir / p_.layout.client) && is_file(crumb.staging_dir / p_.layout.agent)) return {};
  return Error("staging missing " + path_text(crumb.staging_dir) + " — refusing to swap");
}

void Updater::start_service_and_client(const Breadcrumb& crumb) {
  p_.log.line("starting service…");
  (void)p_.services.start(crumb.service_name);
  // A relaunch failure is only logged, so it never turns a successful swap into a failed run.
  if (auto launched = p_.relauncher.relaunch(crumb.ui_exe, crumb.install_dir); !launched) {
    p_.log.line("UI relaunch failed (non-fatal): " + launched.error().to_string());
    return;
  }
  p_.log.line("UI relaunched in user session");
}

}  // namespace qor::updater
