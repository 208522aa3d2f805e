// One run of the download helper (qor-fetch) for an update job. The agent keeps what
// makes a package trusted; the helper, which links the HTTPS client and talks to the
// network, holds no rights worth taking (fetch_launch.h).
//
// The helper writes the body into a nameless file of the agent's (package_file.h) and
// reports on a pipe (fetch/fetch_protocol.h); each progress line becomes the job's
// downloading phase, as the download itself used to publish it. Its reports are held to
// the protocol and the size cap, and the bytes are read back and held to the cap and the
// reported size again: whatever the helper says, only the bytes the agent read go on to
// the digest, the signature and the unpacking.
//
// The job's thread reads the pipe. A backstop thread of the run waits for the job's stop
// request or the helper's deadline (the download's own limit and a grace period) and
// then ends the helper, its group and (on Linux, with its own account) every process of
// that account, which ends the pipe and so the read. It lives exactly as long as the run.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>

#include "error.h"
#include "fetch/package_body.h"
#include "update/update_settings.h"

namespace qor::agent::update {

// How long past the download's own total limit the agent waits before it ends the
// helper itself.
inline constexpr std::chrono::seconds kHelperGrace{30};

using fetch::ProgressFn;

struct FetchJob {
  std::string url;
  const UpdateSettings& settings;
  std::filesystem::path update_dir;  // where the package file is made
  ProgressFn progress;
  std::stop_token stop;
};

// The package's bytes, or the job's error: the helper's own text for a failed download
// (the same texts the download had in the agent), "download cancelled" after a stop
// request, or what was wrong with the helper's run.
Result<std::string> fetch_package(const FetchJob& job);

}  // namespace qor::agent::update
