// The in-memory phase of an update, as `update.status` reports it.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "json_util.h"

namespace qor::agent::update {

namespace phase {
struct Idle {};
struct Downloading {
  std::uint64_t downloaded_bytes = 0;
  std::uint64_t total_bytes = 0;  // 0 when the server did not say
};
struct Verifying {};
struct Extracting {};
struct Applying {
  std::string version;
};
struct Failed {
  std::string error;
};
}  // namespace phase

using UpdateStatus = std::variant<phase::Idle, phase::Downloading, phase::Verifying, phase::Extracting,
                                  phase::Applying, phase::Failed>;

// A job is under way: a new request must wait (or override a wedged one).
bool is_busy(const UpdateStatus& status);

// {"phase": name, then the variant's fields in their fixed order}.
json::OrderedJson to_json(const UpdateStatus& status);

}  // namespace qor::agent::update
