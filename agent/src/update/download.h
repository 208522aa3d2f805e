// One HTTPS GET of a release package into memory, through the system's TLS provider
// (libcurl with the system trust store on Linux, WinHTTP on Windows). Redirects are not
// followed, no proxy is used and no User-Agent of ours is sent.
#pragma once

#include <stop_token>
#include <string>

#include "error.h"
#include "update/package_body.h"
#include "update/update_settings.h"

namespace qor::agent::update {

// The body, or the failure with its text: "download request failed: {cause}" for the
// transport before a response, the texts of PackageBody for the response itself, "read
// package body: {cause}" for a transport failure inside the body. A stop request ends a
// transfer early.
Result<std::string> download_package(const std::string& url, const DownloadOptions& options,
                                     const ProgressFn& progress, std::stop_token stop);

}  // namespace qor::agent::update
