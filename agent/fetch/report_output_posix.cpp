/*
 * Writes whole buffers to standard output (the package) and standard error (the reports) with raw
 * write calls. It loops over short writes and retries any write that a signal interrupts.
 */
#include <unistd.h>

#include <cerrno>

#include "fetch/report_output.h"

namespace qor::agent::fetch {

namespace {

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0 is treated as an EIO failure, so the loop cannot spin forever without
    // progress.
    if (n <= 0) return Error(errno_text(n < 0 ? errno : EIO));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

Status write_package(std::string_view bytes) {
  return write_all(STDOUT_FILENO, bytes).context("write package file");
}

Status write_report(std::string_view line) { return write_all(STDERR_FILENO, line).context("write report"); }

}  // namespace qor::agent::fetch
