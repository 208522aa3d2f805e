/*
 * Builds a release ZIP with libzip. pack_folder checks the folder, lists it recursively in sorted
 * path order, and feeds ZipWriter the release record first, then each folder and file, with the
 * Unix mode stored in its external attributes. libzip reads the file and text sources only when
 * close() writes the archive. Any failure before that returns early, and ZipWriter's destructor
 * then discards the whole archive.
 */
#include "package_builder.h"

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <list>
#include <vector>

#include "utf8_path.h"

namespace qor::release {
namespace fs = std::filesystem;
namespace {

// An archive being written: dropped without close(), it is discarded and nothing is
// left at the output path.
class ZipWriter {
 public:
  // libzip reports an open failure only as an integer code; the zip_error_t turns that code into a
  // message.
  static Result<ZipWriter> create(const fs::path& path) {
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (archive == nullptr) {
      zip_error_t error;
      zip_error_init_with_code(&error, code);
      Error failure(zip_error_strerror(&error));
      zip_error_fini(&error);
      return std::move(failure).context("create " + path_text(path));
    }
    return ZipWriter(archive);
  }
  // The moved-from writer is left null, so only one destructor can discard the archive.
  ZipWriter(ZipWriter&& other) noexcept : archive_(std::exchange(other.archive_, nullptr)) {}
  ZipWriter& operator=(ZipWriter&&) = delete;
  ~ZipWriter() {
    if (archive_ != nullptr) zip_discard(archive_);
  }

  Status add_folder(const std::string& name, mode_t mode) {
    const zip_int64_t index = zip_dir_add(archive_, name.c_str(), ZIP_FL_ENC_UTF_8);
    if (index < 0) return failure("add folder " + name);
    return set_mode(index, mode, name);
  }

  // Offset 0 and length -1 take the whole file. A source that zip_file_add refused still belongs
  // to the caller, hence the free.
  Status add_file(const std::string& name, const fs::path& file, mode_t mode) {
    zip_source_t* source = zip_source_file(archive_, file.c_str(), 0, -1);
    if (source == nullptr) return failure("read " + path_text(file));
    const zip_int64_t index = zip_file_add(archive_, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(source);
      return failure("add " + name);
    }
    return set_mode(index, mode, name);
  }

  Status add_text(const std::string& name, std::string text, mode_t mode) {
    texts_.push_back(std::move(text));  // read when the archive is written
    const std::string& data = texts_.back();
    // With freep 0, libzip neither copies nor frees the buffer, so the buffer must outlive
    // close().
    zip_source_t* source = zip_source_buffer(archive_, data.data(), data.size(), 0);
    if (source == nullptr) return failure("add " + name);
    const zip_int64_t index = zip_file_add(archive_, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(source);
      return failure("add " + name);
    }
    return set_mode(index, mode, name);
  }

  // Writes the archive; the files are read now.
  Status close() {
    // On failure archive_ stays set, so the destructor discards the archive that was not written.
    if (zip_close(archive_) != 0) return failure("write the archive");
    archive_ = nullptr;
    return {};
  }

 private:
  explicit ZipWriter(zip_t* archive) : archive_(archive) {}

  // Example: S_IFREG | 0644 is 0x81A4 and becomes 0x81A40000; S_IFDIR | 0755 becomes 0x41ED0000.
  Status set_mode(zip_int64_t index, mode_t mode, const std::string& name) {
    // The Unix mode, file type included, sits in the upper 16 bits.
    const zip_uint32_t attributes = static_cast<zip_uint32_t>(mode & 0xFFFFu) << 16;
    if (zip_file_set_external_attributes(archive_, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                         attributes) != 0) {
      return failure("set the permissions of " + name);
    }
    return {};
  }

  // zip_strerror describes the most recent libzip error on this archive.
  Error failure(const std::string& what) { return Error(zip_strerror(archive_)).context(what); }

  zip_t* archive_;
  std::list<std::string> texts_;  // stable addresses until the archive is written
};

}  // namespace

Result<int> pack_folder(const fs::path& folder, const ReleaseRecord& record, const fs::path& out_zip) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return Error("not a folder: " + path_text(folder));
  const fs::path record_file = folder / path_from_text(kReleaseRecordName);
  // symlink_status looks at the name itself, so even a link called release.json, broken or not, is
  // refused.
  if (fs::symlink_status(record_file, ec).type() != fs::file_type::not_found) {
    return Error("the folder already holds " + std::string(kReleaseRecordName) + ": " + path_text(record_file));
  }
  std::vector<fs::path> entries;
  // The first listing error ends the loop and is reported below with the folder's name.
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    entries.push_back(it->path());
  }
  if (ec) return Error(ec.message()).context("list " + path_text(folder));
  // Path order puts each folder before its contents, for example "agent" before "agent/qor-agent",
  // and makes the entry order independent of the directory listing.
  std::sort(entries.begin(), entries.end());
  // Resolved before the archive exists, so the loop can skip the output file when it lies inside
  // the folder.
  const fs::path out = fs::weakly_canonical(out_zip, ec);

  auto writer = ZipWriter::create(out_zip);
  if (!writer) return std::move(writer).error();
  if (auto added = writer->add_text(std::string(kReleaseRecordName), release_record_text(record) + "\n",
                                    S_IFREG | 0644);
      !added) {
    return std::move(added).error();
  }
  // Starts at 1 for the record added above.
  int files = 1;
  for (const auto& path : entries) {
    struct stat st {};
    // lstat rather than stat, so a link is seen as a link and not as its target.
    if (::lstat(path.c_str(), &st) != 0) return Error(errno_text(errno)).context("stat " + path_text(path));
    std::string name = path.lexically_relative(folder).generic_string();
    if (S_ISLNK(st.st_mode)) return Error("a symbolic link cannot be packed: " + path_text(path));
    if (S_ISDIR(st.st_mode)) {
      // The mode passed on includes S_IFDIR, which ends up in the entry's attributes.
      if (auto added = writer->add_folder(name + "/", st.st_mode); !added) return std::move(added).error();
      continue;
    }
    if (!S_ISREG(st.st_mode)) return Error("not a plain file: " + path_text(path));
    if (fs::weakly_canonical(path, ec) == out) continue;  // the archive being written
    if (auto added = writer->add_file(name, path, st.st_mode); !added) return std::move(added).error();
    ++files;
  }
  if (auto closed = writer->close(); !closed) return std::move(closed).error();
  return files;
}

}  // namespace qor::release
