// Changes to system files that only this test may see: the test checks that it runs in
// network and mount namespaces other than the ones it was started from (see
// scripts/in-netns-private-mounts.sh), keeps its mounts from propagating anywhere, and
// lays its own files over system ones for as long as it needs them.
#pragma once

#include <filesystem>
#include <string>

#include "error.h"

namespace qor::test {

// Succeeds only when this process runs in a network and a mount namespace other than
// those named by QOR_OUTER_NAMESPACES (set by the wrapper script before it left them),
// and then makes every mount of this namespace private. Nothing here touches a mount
// before that check passed.
Status prepare_own_namespaces();

// `source` bound over `target` (an existing file) until this is dropped.
class BoundFile {
 public:
  static Result<BoundFile> bind(const std::filesystem::path& source, const std::filesystem::path& target);
  BoundFile(BoundFile&& other) noexcept;
  BoundFile& operator=(BoundFile&&) = delete;
  BoundFile(const BoundFile&) = delete;
  BoundFile& operator=(const BoundFile&) = delete;
  ~BoundFile();

 private:
  explicit BoundFile(std::filesystem::path target) : target_(std::move(target)) {}
  std::filesystem::path target_;  // empty once moved from
};

}  // namespace qor::test
