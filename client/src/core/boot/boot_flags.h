// The strict-failure marker: a file that says the previous start could not read the
// stored session. The next start then reads the session leniently (and may come up
// signed out) instead of failing again; a successful read removes the marker.
#pragma once

#include <filesystem>
#include <optional>

namespace qor::boot {

inline constexpr char kStrictFailureMarker[] = "boot-session-read-failed";

class BootFlags {
 public:
  // The marker lives in `folder`; without one (no folder could be named) every question
  // answers "no" and every write is skipped.
  explicit BootFlags(std::optional<std::filesystem::path> folder);
  // In the client's local data folder (platform::clientLocalFolder).
  static BootFlags forThisUser();

  // False on any failure.
  bool previousBootFailedStrict() const;
  // Both ignore failures: the marker is a hint, and start-up must go on without it.
  void markStrictFailure() const;
  void clearStrictFailure() const;

  std::optional<std::filesystem::path> markerPath() const;

 private:
  std::optional<std::filesystem::path> folder_;
};

}  // namespace qor::boot
