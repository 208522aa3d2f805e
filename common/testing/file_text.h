// A whole file as text, for tests that check what a program wrote. A missing file reads
// as empty.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace qor::test_support {

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace qor::test_support
