// The checks of an `update.apply` request, pure: params in, the request or the refusal
// text out. The busy check is the progress record's (update_progress.h).
#pragma once

#include <string>
#include <string_view>

#include "error.h"
#include "json_util.h"

namespace qor::agent::update {

struct UpdateRequest {
  std::string url;
  std::string sha256;
  std::string sig;
  std::string version;
};

// The host of an https URL: after "https://" up to the first "/", "?" or "#", without the
// user information (up to the last "@") and without the port (from ":").
std::string url_host(std::string_view url);

// Checks 1 to 6 in order, then the version's form ([0-9A-Za-z.+-]{1,64}); the error's text is the answer's error text. `allowed_host` is
// compared ignoring ASCII case.
Result<UpdateRequest> check_request(const json::Json& params, std::string_view allowed_host);

}  // namespace qor::agent::update
