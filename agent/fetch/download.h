// One HTTPS GET of a release package, through the system's TLS provider (libcurl with
// the system trust store on Linux, WinHTTP on Windows). Redirects are not followed, no
// proxy is used and no User-Agent of ours is sent. Runs in the download helper only:
// the agent itself links no TLS library.
#pragma once

#include <cstdint>
#include <string>

#include "error.h"
#include "fetch/download_options.h"
#include "fetch/package_body.h"

namespace qor::agent::fetch {

// The body's size once all of it went to `sink`, or the failure with its text:
// "download request failed: {cause}" for the transport before a response, the texts of
// PackageBody for the response itself, "read package body: {cause}" for a transport
// failure inside the body.
Result<std::uint64_t> download_package(const std::string& url, const DownloadOptions& options, const SinkFn& sink,
                                       const ProgressFn& progress);

}  // namespace qor::agent::fetch
