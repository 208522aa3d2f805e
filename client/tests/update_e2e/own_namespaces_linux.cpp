#include "own_namespaces.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <utility>
#include <vector>

namespace qor::test {

namespace fs = std::filesystem;

namespace {

Result<std::string> namespace_of(const fs::path& process, const char* kind) {
  std::error_code ec;
  const fs::path link = fs::read_symlink(process / "ns" / kind, ec);
  if (ec) return Error(ec.message()).context("read " + (process / "ns" / kind).string());
  return link.string();
}

}  // namespace

Status prepare_own_namespaces() {
  const char* outer = std::getenv("QOR_OUTER_NAMESPACES");
  if (outer == nullptr || *outer == '\0') {
    return Error("QOR_OUTER_NAMESPACES is not set: run through scripts/in-netns-private-mounts.sh");
  }
  std::vector<std::string> outer_names;
  std::istringstream words(outer);
  for (std::string word; words >> word;) outer_names.push_back(word);
  // The process that started the wrapper is outside it: a second witness, so that a
  // wrong QOR_OUTER_NAMESPACES alone can never let the binds reach the machine.
  const fs::path parent = fs::path("/proc") / std::to_string(::getppid());
  for (const char* kind : {"net", "mnt"}) {
    Result<std::string> own = namespace_of("/proc/self", kind);
    if (!own) return std::move(own).error();
    Result<std::string> parents = namespace_of(parent, kind);
    if (!parents) return std::move(parents).error();
    outer_names.push_back(*parents);
    for (const std::string& name : outer_names) {
      if (name == *own) return Error(std::string("still in the outer ") + kind + " namespace " + name);
    }
  }
  // The wrapper asked for private mounts already; asked again here, so that a namespace
  // made some other way can never carry a bind back to the machine.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return Error(errno_text(errno)).context("make the mounts of this namespace private");
  }
  return {};
}

Result<BoundFile> BoundFile::bind(const fs::path& source, const fs::path& target) {
  if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    return Error(errno_text(errno)).context("bind " + source.string() + " over " + target.string());
  }
  return BoundFile(target);
}

BoundFile::BoundFile(BoundFile&& other) noexcept : target_(std::exchange(other.target_, {})) {}

BoundFile::~BoundFile() {
  // Detached, so a reader still holding the file open cannot keep the bind in place.
  if (!target_.empty()) (void)::umount2(target_.c_str(), MNT_DETACH);
}

}  // namespace qor::test
