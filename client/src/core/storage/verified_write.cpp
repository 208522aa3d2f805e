#include "core/storage/verified_write.h"

#include <chrono>
#include <optional>

#include "core/async/delay.h"

namespace qor::storage {

async::Task<Status> writeVerified(std::string_view owner, std::string_view key, std::string expected,
                                  VerifiedWrite io) {
  // Copied: the caller's views may not outlive its first suspension.
  const std::string ownerName(owner);
  const std::string keyName(key);
  std::optional<Error> lastError;
  for (int attempt = 1; attempt <= kVerifiedWriteAttempts; ++attempt) {
    Status written = io.write();
    if (written) {
      auto readBack = io.readBack();
      if (readBack && *readBack == expected) co_return Status{};
      if (!readBack) lastError = readBack.error();
    } else {
      lastError = written.error();
    }
    co_await async::delay(std::chrono::milliseconds(attempt * 20));
  }
  std::string message = ownerName + ": failed to persist \"" + keyName + "\" after " +
                        std::to_string(kVerifiedWriteAttempts) + " attempts";
  if (lastError) message += " (" + lastError->to_string() + ")";
  co_return Error(message);
}

}  // namespace qor::storage
