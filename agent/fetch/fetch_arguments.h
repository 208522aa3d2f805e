// The download helper's command line, written by the agent and read by the helper, so
// the two always agree:
//   qor-fetch --url URL --cap BYTES --connect-timeout S --stall-timeout S
//             --total-timeout S [--ca-file FILE] [--resolve HOST:PORT:ADDRESS]...
// The helper trusts it: only the agent starts the helper, and the agent has checked the
// URL before (request_check.h).
#pragma once

#include <string>
#include <vector>

#include "error.h"
#include "fetch/download_options.h"

namespace qor::agent::fetch {

// The program's name, beside the agent in the install folder.
#ifdef _WIN32
inline constexpr const char* kFetchName = "qor-fetch.exe";
#else
inline constexpr const char* kFetchName = "qor-fetch";
#endif

struct FetchRequest {
  std::string url;
  DownloadOptions options;
};

// The arguments after the program's name.
std::vector<std::string> fetch_arguments(const FetchRequest& request);
Result<FetchRequest> parse_fetch_arguments(const std::vector<std::string>& args);

}  // namespace qor::agent::fetch
