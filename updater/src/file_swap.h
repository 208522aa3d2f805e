// Copies a staged release over the install folder, file by file, retrying a file that
// cannot be written yet (a program that was just killed may hold it a moment longer),
// and undoes the whole swap when a file stays unwritable: a half-copied install with the
// service stopped would leave the machine with neither release and no agent.
//
// Before a file is replaced, the old one is copied to the rollback folder under the same
// relative path. Undoing puts every replaced file back, removes the files and folders
// this swap added, and drops the backup when all went back.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <vector>

#include "clock.h"
#include "error.h"
#include "update_log.h"

namespace qor::updater {

// The one file-system write the swap repeats: `to` becomes a copy of `from` (created or
// replaced), permission bits included.
class FileCopier {
 public:
  virtual ~FileCopier() = default;
  virtual Status copy_file(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
};

class SystemFileCopier final : public FileCopier {
 public:
  Status copy_file(const std::filesystem::path& from, const std::filesystem::path& to) override;
};

struct RetryPolicy {
  int attempts = 50;  // about 5 s in all
  std::chrono::milliseconds pause{100};
};

class FileSwap {
 public:
  FileSwap(FileCopier& copier, Clock& clock, const UpdateLog& log, RetryPolicy retry = {})
      : copier_(copier), clock_(clock), log_(log), retry_(retry) {}

  // Copies the tree of `staging` onto `install`; the answer is the number of files
  // copied. Files of the install folder that the staging folder lacks are left alone.
  // On failure nothing is undone yet: call roll_back().
  Result<int> apply(const std::filesystem::path& staging, const std::filesystem::path& install,
                    const std::filesystem::path& rollback_dir);

  // Undoes what apply() changed, newest first; the answer is how many files were put
  // back or removed. A file that cannot be put back is logged and its backup kept.
  int roll_back();

  // The backup is no longer needed (after a swap that succeeded).
  void discard_backup();

 private:
  struct Change {
    std::filesystem::path target;
    std::optional<std::filesystem::path> backup;  // none: the swap added the file
  };

  Status copy_tree(const std::filesystem::path& source, const std::filesystem::path& target, int& count);
  Status make_folder(const std::filesystem::path& folder);
  Status replace_file(const std::filesystem::path& source, const std::filesystem::path& target);
  // Copies with the retry policy; `locked_note` logs the first failure once.
  Status copy_with_retries(const std::filesystem::path& from, const std::filesystem::path& to,
                           bool locked_note);

  FileCopier& copier_;
  Clock& clock_;
  const UpdateLog& log_;
  RetryPolicy retry_;
  std::filesystem::path install_;
  std::filesystem::path rollback_dir_;
  std::vector<Change> changes_;
  std::vector<std::filesystem::path> created_folders_;  // in creation order
};

}  // namespace qor::updater
