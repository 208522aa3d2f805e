// What every download backend shares once the transport has delivered a response: the
// status check, the size cap before and during the body, and the progress report per
// chunk. The backends (download_linux.cpp, download_win.cpp) only move bytes; the rules
// and their texts live here once. The bytes go on to a sink (the package file).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "error.h"

namespace qor::agent::fetch {

// Progress is reported once per chunk of at most this many bytes.
inline constexpr std::size_t kChunkBytes = 65536;

// (bytes read so far, expected total or 0)
using ProgressFn = std::function<void(std::uint64_t downloaded, std::uint64_t total)>;
// Takes one chunk of the body; a failure ends the download.
using SinkFn = std::function<Status(std::string_view chunk)>;

// "Content-Length" as an unsigned decimal integer, a leading "+" allowed; nullopt when it
// does not parse (then the size is unknown).
std::optional<std::uint64_t> parse_content_length(std::string_view value);

class PackageBody {
 public:
  PackageBody(std::uint64_t cap, SinkFn sink, ProgressFn progress);

  // The response head: anything but 200 is refused, and a declared size above the cap.
  Status begin(long status, std::optional<std::string_view> content_length);
  // Bytes of the body as the transport delivers them, passed on in chunks of at most
  // kChunkBytes; progress after each.
  Status append(std::string_view bytes);
  // The body's size once the transport has ended it.
  Result<std::uint64_t> finish() const;

  [[nodiscard]] bool begun() const { return begun_; }

 private:
  std::uint64_t cap_;
  SinkFn sink_;
  ProgressFn progress_;
  std::uint64_t expected_ = 0;
  std::uint64_t received_ = 0;
  bool begun_ = false;
};

}  // namespace qor::agent::fetch
