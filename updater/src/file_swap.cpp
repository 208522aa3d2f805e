/*
 * Carries out the swap. apply() clears the record and any old backup, then walks the staging tree
 * in sorted order, creating missing folders and handing each file to replace_file. replace_file
 * backs up an existing target first and notes the change. Every copy goes through
 * copy_with_retries, which pauses on the injected clock between attempts by the injected copier.
 * roll_back() undoes the noted changes newest first, removes the folders the swap created, and
 * clears the record. The record therefore lives from apply() until roll_back().
 */
#include "file_swap.h"

#include <algorithm>
#include <array>
#include <fstream>

#include "file_copy.h"
#include "utf8_path.h"

namespace qor::updater {
namespace fs = std::filesystem;
namespace {

Error fs_error(const std::error_code& ec) { return Error(ec.message()); }

// Whether two files hold the same bytes. A file a failed copy never touched needs no
// restoring, which matters when it is still locked.
bool same_content(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  // A failed size call returns (uintmax_t)-1. A failure shows either as differing sizes or, when
  // both calls fail, through ec.
  if (fs::file_size(a, ec) != fs::file_size(b, ec) || ec) return false;
  std::ifstream fa(a, std::ios::binary);
  std::ifstream fb(b, std::ios::binary);
  if (!fa || !fb) return false;
  std::array<char, 8192> ba{};
  std::array<char, 8192> bb{};
  // Both files are read in 8 KiB blocks; 10000-byte files read 8192 and then 1808 bytes. They
  // match only if every block is equal and both reach end of file together.
  while (fa && fb) {
    fa.read(ba.data(), ba.size());
    fb.read(bb.data(), bb.size());
    if (fa.gcount() != fb.gcount() ||
        !std::equal(ba.begin(), ba.begin() + fa.gcount(), bb.begin())) {
      return false;
    }
  }
  return fa.eof() && fb.eof();
}

}  // namespace

Status SystemFileCopier::copy_file(const fs::path& from, const fs::path& to) {
  return files::copy_file_replacing(from, to);
}

Result<int> FileSwap::apply(const fs::path& staging, const fs::path& install, const fs::path& rollback_dir) {
  install_ = install;
  rollback_dir_ = rollback_dir;
  changes_.clear();
  created_folders_.clear();
  std::error_code ignored;
  fs::remove_all(rollback_dir_, ignored);  // a backup of an earlier run means nothing now
  int count = 0;
  if (auto copied = copy_tree(staging, install, count); !copied) return std::move(copied).error();
  return count;
}

Status FileSwap::make_folder(const fs::path& folder) {
  // Noted from the outermost missing folder in, so undoing removes the innermost first.
  std::vector<fs::path> missing;
  // Walks up while the path is missing, and stops at a root, whose parent is itself. For
  // install/a/b, where only install exists, this notes b and then a.
  for (fs::path p = folder; !p.empty() && !fs::exists(p); p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  std::error_code ec;
  fs::create_directories(folder, ec);
  // Folders are recorded even if create_directories failed part-way, so the ones it did make are
  // still removed on rollback.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (fs::is_directory(*it)) created_folders_.push_back(*it);
  }
  if (ec) return fs_error(ec).context("mkdir " + path_text(folder));
  return {};
}

Status FileSwap::copy_tree(const fs::path& source, const fs::path& target, int& count) {
  if (auto made = make_folder(target); !made) return made;
  std::error_code ec;
  fs::directory_iterator it(source, ec);
  if (ec) return fs_error(ec).context("read_dir " + path_text(source));
  // Sorted, so a run's log and its rollback count read the same every time.
  std::vector<fs::directory_entry> entries;
  // A failed increment is caught in the body or, if it ended the loop, after it.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fs_error(ec).context("dir entry");
    entries.push_back(*it);
  }
  if (ec) return fs_error(ec).context("dir entry");
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  for (const auto& entry : entries) {
    const fs::path into = target / entry.path().filename();
    // A symlink to a folder is replaced as a file, not followed. A type check that errors counts
    // as not a folder.
    if (entry.is_directory(ec) && !entry.is_symlink(ec)) {
      if (auto copied = copy_tree(entry.path(), into, count); !copied) return copied;
      continue;
    }
    if (auto replaced = replace_file(entry.path(), into); !replaced) return replaced;
    // Only files are counted, not folders.
    ++count;
  }
  return {};
}

Status FileSwap::replace_file(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  Change change{target, std::nullopt};
  // symlink_status is used so that a dangling link at the target still counts as existing and gets
  // a backup.
  if (fs::exists(fs::symlink_status(target, ec))) {
    // The backup keeps the relative path, so install/agent/x.dll is kept as rollback/agent/x.dll.
    const fs::path backup = rollback_dir_ / target.lexically_relative(install_);
    fs::create_directories(backup.parent_path(), ec);
    // A file that cannot even be read now is retried like one that cannot be written.
    if (auto kept = copy_with_retries(target, backup, false); !kept) {
      return std::move(kept).error().context("keep a copy of " + path_text(target));
    }
    change.backup = backup;
  }
  // Noted before the first write: a copy that fails half-way must be undone too.
  changes_.push_back(change);
  // Only the copy of the new file logs the first locked failure.
  return copy_with_retries(source, target, true);
}

Status FileSwap::copy_with_retries(const fs::path& from, const fs::path& to, bool locked_note) {
  Status last = copier_.copy_file(from, to);
  if (last) return {};
  if (locked_note) log_.line("locked, retrying: " + path_text(to) + " (" + last.error().to_string() + ")");
  // This is the first try plus attempts-1 more. With the defaults that is 50 copies and 49 pauses
  // of 100 ms.
  for (int attempt = 1; attempt < retry_.attempts; ++attempt) {
    clock_.sleep(retry_.pause);
    last = copier_.copy_file(from, to);
    if (last) return {};
  }
  return std::move(last).error().context("copy " + path_text(from) + " → " + path_text(to) +
                                         " failed after retries");
}

int FileSwap::roll_back() {
  int undone = 0;
  bool all_back = true;
  for (auto it = changes_.rbegin(); it != changes_.rend(); ++it) {
    std::error_code ec;
    // No backup means the swap added this file, so undoing it means deleting it.
    if (!it->backup) {
      fs::remove(it->target, ec);
      if (ec) {
        log_.line("rollback: could not remove " + path_text(it->target) + ": " + ec.message());
        all_back = false;
      } else {
        ++undone;
      }
      continue;
    }
    // A target still equal to its backup counts as undone without a write.
    if (same_content(*it->backup, it->target)) {
      ++undone;
      continue;
    }
    if (auto restored = copy_with_retries(*it->backup, it->target, false); !restored) {
      log_.line("rollback: could not restore " + path_text(it->target) + ": " + restored.error().to_string());
      all_back = false;
      continue;
    }
    ++undone;
  }
  // Innermost first; a folder that still holds something stays.
  for (auto it = created_folders_.rbegin(); it != created_folders_.rend(); ++it) {
    std::error_code ignored;
    fs::remove(*it, ignored);
  }
  changes_.clear();
  created_folders_.clear();
  // If any file stayed unrestored, the backup remains, since it holds the only copy of the old
  // file.
  if (all_back) discard_backup();
  return undone;
}

void FileSwap::discard_backup() {
  std::error_code ignored;
  fs::remove_all(rollback_dir_, ignored);
}

}  // namespace qor::updater
