#include "update/zip_extract.h"

#include <zip.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <memory>
#include <vector>

#include "service/log.h"
#include "update/file_mode.h"
#include "utf8_path.h"

namespace qor::agent::update {

namespace {

constexpr log::Logger kLog{"qor_agent::update"};
constexpr std::size_t kCopyPiece = 8192;
// Unix file-type bits as ZIP archives record them (the high half of the external
// attributes, when the archive was made on a Unix system).
constexpr std::uint32_t kTypeMask = 0170000;
constexpr std::uint32_t kTypeSymlink = 0120000;

struct EntryCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;

Result<zip_t*> open_archive(std::string_view package) {
  zip_error_t error;
  zip_error_init(&error);
  // The source reads the caller's buffer in place; nothing is copied.
  zip_source_t* source = zip_source_buffer_create(package.data(), package.size(), 0, &error);
  if (source == nullptr) {
    Error e(zip_error_strerror(&error));
    zip_error_fini(&error);
    return std::move(e).context("open zip");
  }
  zip_t* za = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (za == nullptr) {
    zip_source_free(source);
    Error e(zip_error_strerror(&error));
    zip_error_fini(&error);
    return std::move(e).context("open zip");
  }
  zip_error_fini(&error);
  return za;
}

bool is_folder_name(std::string_view name) {
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

// One entry's data into `target`, in pieces.
Status write_entry(zip_t* za, zip_uint64_t index, const std::filesystem::path& target) {
  Entry entry(zip_fopen_index(za, index, 0));
  // An encrypted entry ends up here too, with the reader's own message.
  if (!entry) return Error(zip_strerror(za));
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  if (!out) return Error(errno_text(errno)).context("create " + target.string());
  std::array<char, kCopyPiece> piece{};
  for (;;) {
    const zip_int64_t n = zip_fread(entry.get(), piece.data(), piece.size());
    if (n < 0) return Error(zip_file_strerror(entry.get())).context("zip entry");
    if (n == 0) break;
    if (!out.write(piece.data(), static_cast<std::streamsize>(n))) {
      return Error(errno_text(errno)).context("write zip entry");
    }
  }
  out.close();
  if (!out) return Error(errno_text(errno)).context("write zip entry");
  return {};
}

}  // namespace

std::optional<std::filesystem::path> contained_entry_path(const std::filesystem::path& staging,
                                                          std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  if (name.empty() || name.front() == '/' || name.front() == '\\') return std::nullopt;
  std::vector<std::string_view> parts;
  while (!name.empty()) {
    const auto end = name.find_first_of("/\\");
    const std::string_view part = name.substr(0, end);
    name = end == std::string_view::npos ? std::string_view() : name.substr(end + 1);
    // A colon names a drive ("C:x") or a stream on Windows, and "a/D:x" would leave the
    // staging folder; our packages never use one.
    if (part.find(':') != std::string_view::npos) return std::nullopt;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::filesystem::path path = staging;
  for (auto part : parts) path /= path_from_text(part);
  return path;
}

void PackageArchive::Closer::operator()(zip_t* za) const { zip_discard(za); }

Result<PackageArchive> PackageArchive::open(std::string_view package) {
  auto za = open_archive(package);
  if (!za) return std::move(za).error();
  return PackageArchive(*za);
}

Result<std::optional<std::string>> PackageArchive::read_entry(std::string_view name, std::size_t limit) const {
  zip_t* za = za_.get();
  const std::string wanted(name);
  const zip_int64_t index = zip_name_locate(za, wanted.c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) return std::optional<std::string>();
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(za, static_cast<zip_uint64_t>(index), 0, &st) != 0) {
    return Error(zip_strerror(za)).context("zip entry");
  }
  // The size the archive declares is checked first and the data read is capped too, so a
  // lying header costs at most `limit` bytes.
  if ((st.valid & ZIP_STAT_SIZE) == 0 || st.size > limit) {
    return Error("larger than " + std::to_string(limit) + " bytes");
  }
  Entry entry(zip_fopen_index(za, static_cast<zip_uint64_t>(index), 0));
  if (!entry) return Error(zip_strerror(za)).context("zip entry");
  std::string data(static_cast<std::size_t>(st.size) + 1, '\0');
  std::size_t got = 0;
  for (;;) {
    const zip_int64_t n = zip_fread(entry.get(), data.data() + got, data.size() - got);
    if (n < 0) return Error(zip_file_strerror(entry.get())).context("zip entry");
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
    if (got > st.size) return Error("larger than " + std::to_string(limit) + " bytes");
  }
  data.resize(got);
  return std::optional<std::string>(std::move(data));
}

Status extract_package(std::string_view package, const std::filesystem::path& staging) {
  auto archive = PackageArchive::open(package);
  if (!archive) return std::move(archive).error();
  return archive->extract_to(staging);
}

Status PackageArchive::extract_to(const std::filesystem::path& staging, const std::stop_token& stop) const {
  zip_t* za = za_.get();
  const zip_int64_t count = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    // An overridden job stops here, so it never writes beside its successor.
    if (stop.stop_requested()) return Error("update cancelled");
    const auto index = static_cast<zip_uint64_t>(i);
    const char* raw_name = zip_get_name(za, index, ZIP_FL_ENC_RAW);
    if (raw_name == nullptr) return Error(zip_strerror(za)).context("zip entry");
    const std::string_view name(raw_name);
    const auto target = contained_entry_path(staging, name);
    if (!target) {
      kLog.warn("skipping unsafe zip entry: {}", name);
      continue;
    }
    if (is_folder_name(name)) {
      std::error_code ignored;
      std::filesystem::create_directories(*target, ignored);
      continue;
    }
    zip_uint8_t opsys = ZIP_OPSYS_DEFAULT;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) != 0) {
      return Error(zip_strerror(za)).context("zip entry");
    }
    const bool unix_mode = opsys == ZIP_OPSYS_UNIX;
    const std::uint32_t mode = attributes >> 16;
    std::error_code ec;
    std::filesystem::create_directories(target->parent_path(), ec);
    if (ec) return Error(ec.message()).context("mkdir for zip entry");
    // A link entry's data is the link's text; it is written as that text, so nothing
    // in the staging folder ever points elsewhere.
    if (Status st = write_entry(za, index, *target); !st) return st;
    if (unix_mode && (mode & kTypeMask) != kTypeSymlink && (mode & 0777) != 0) {
      if (Status st = apply_archived_mode(*target, mode); !st) return std::move(st).error().context("zip entry");
    }
  }
  return {};
}

}  // namespace qor::agent::update
