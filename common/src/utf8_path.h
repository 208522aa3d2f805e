// Paths as UTF-8 text and back, whatever the platform's native encoding: texts in our
// logs, messages and JSON documents are UTF-8, while Windows paths are UTF-16 inside.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qor {

inline std::string path_text(const std::filesystem::path& path) {
  std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

inline std::filesystem::path path_from_text(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace qor
