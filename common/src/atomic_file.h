// Whole-file writes that readers never see half done and that a planted link cannot
// redirect. The one way our programs write a file another program reads (the agent's
// engine configuration and session tokens, the client's stores).
//
// The bytes go to "{target}.tmp" beside the target, which is:
// - first cleared of whatever entry has that name (a leftover of a crash, or a link, FIFO
//   or file planted there): removing a name never follows a link or opens a FIFO;
// - then created exclusively: an entry that reappears meanwhile makes the write fail
//   instead of being opened, and a link there is never followed;
// - checked to be the plain file just created (one link, not a device, FIFO or folder);
// - written, flushed to disk, and moved over the target in one step, so readers see the
//   old content or the new, never a mix. A link at the target is replaced, not followed.
//
// Linux: the open never blocks (a FIFO is never opened), and the folder is opened once, so
// every step acts in that same folder even if its path is swapped meanwhile. Windows: the
// temporary file is opened without sharing and moved into place through its own handle.
//
// One writer per target at a time: callers serialise writes of the same file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error.h"

namespace qor::files {

struct AtomicWriteOptions {
  // Permission bits of the new file on POSIX, exactly (the umask does not narrow them).
  // Windows files take the ACL their folder hands down.
  std::filesystem::perms mode = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
  // The link put on a failure of each step, so callers word failures in their own terms.
  // Unset: "create {temp}", "write {temp}", "rename {temp} -> {target}". Empty: the
  // system's error alone.
  std::optional<std::string> create_context = std::nullopt;
  std::optional<std::string> write_context = std::nullopt;
  std::optional<std::string> replace_context = std::nullopt;
};

// "{target}.tmp": the temporary file a write of `target` goes through.
std::filesystem::path temp_path_for(const std::filesystem::path& target);

Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                             const AtomicWriteOptions& options = {});

namespace detail {

// The failure of one step, wrapped as the options ask (shared by the OS files).
enum class WriteStep { create, write, replace };
Error step_failure(Error cause, WriteStep step, const std::filesystem::path& target,
                   const AtomicWriteOptions& options);

}  // namespace detail

}  // namespace qor::files
