// A path as UTF-8 text for messages and logs, whatever the platform's native encoding.
#pragma once

#include <filesystem>
#include <string>

namespace qor::agent::sandbox {

inline std::string path_text(const std::filesystem::path& path) {
  std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

}  // namespace qor::agent::sandbox
