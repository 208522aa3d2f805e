// Write, read back, compare: the write that the stores use for values whose loss would
// sign the user out or forget a key. Some protected stores on the target report success
// and lose the value when another process writes at the same moment; the read-back
// catches that.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/async/task.h"
#include "error.h"

namespace qor::storage {

inline constexpr int kVerifiedWriteAttempts = 3;

struct VerifiedWrite {
  std::function<Status()> write;
  // The stored value now (nothing when absent), compared with what was written; a
  // failure counts as a miss.
  std::function<Result<std::optional<std::string>>()> readBack;
};

// Up to three attempts, waiting 20, 40 and 60 ms after each failed one. After the third
// it fails with "{owner}: failed to persist \"{key}\" after 3 attempts", followed by the
// last error in parentheses when an attempt failed with one.
async::Task<Status> writeVerified(std::string_view owner, std::string_view key, std::string expected,
                                  VerifiedWrite io);

}  // namespace qor::storage
