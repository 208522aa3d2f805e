// qor-fetch: the download helper. The agent starts it for one update job, as an
// unprivileged account (Linux) or with a restricted token (Windows), with the package
// file as its standard output and a pipe as its standard error. It downloads the one URL
// on its command line, writes the body to the file and reports on the pipe
// (fetch_protocol.h); the agent checks what it wrote before trusting any of it.
#include <string>
#include <vector>

#include "fetch/download.h"
#include "fetch/fetch_arguments.h"
#include "fetch/fetch_protocol.h"
#include "fetch/report_output.h"

namespace {

using namespace qor::agent::fetch;

// A report that cannot be written has nobody left to read it: the exit code says it.
int report(const Report& r, int code) { return write_report(format_report(r)) ? code : 3; }

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  auto request = parse_fetch_arguments(args);
  if (!request) return report(Failed{request.error().context("download helper arguments").to_string()}, 2);

  // A progress line the agent cannot take ends the download at the next chunk.
  qor::Status reporting;
  const ProgressFn progress = [&](std::uint64_t downloaded, std::uint64_t total) {
    if (reporting) reporting = write_report(format_report(Progress{downloaded, total}));
  };
  const SinkFn sink = [&](std::string_view chunk) -> qor::Status {
    if (!reporting) return reporting;
    return write_package(chunk);
  };
  auto size = download_package(request->url, request->options, sink, progress);
  if (!size) return report(Failed{size.error().to_string()}, 1);
  if (!reporting) return 3;
  return report(Done{*size}, 0);
}
