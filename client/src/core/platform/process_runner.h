// Runs a short system tool to completion and collects what it printed. Blocking; used
// for service control from a worker thread.
#pragma once

#include <string>
#include <vector>

#include "error.h"

namespace qor::client::platform {

struct ProcessOutput {
  int exitCode = 0;  // on Linux a signal-ended tool reports 128 + the signal number
  std::string out;
  std::string err;
};

// `program` is looked up on PATH on Linux and must be a full path on Windows. An error
// means the process could not be started at all.
Result<ProcessOutput> runProcess(const std::string& program, const std::vector<std::string>& args);

}  // namespace qor::client::platform
