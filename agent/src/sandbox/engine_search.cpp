#include "sandbox/engine_search.h"

#include "child_process.h"
#include "sandbox/path_text.h"

namespace qor::agent::sandbox {

Result<std::filesystem::path> locate_engine(const EngineSearch& search,
                                            const FileTest& is_regular_file) {
  if (search.env_value && is_regular_file(*search.env_value)) return *search.env_value;
  for (const auto& candidate : search.candidates) {
    if (is_regular_file(candidate)) return candidate;
  }
  std::string listed = "[";
  for (std::size_t i = 0; i < search.candidates.size(); ++i) {
    if (i > 0) listed += ", ";
    // Appended piece by piece: GCC 12 at -O3 misreports chained temporaries here.
    listed.push_back('"');
    listed.append(path_text(search.candidates[i]));
    listed.push_back('"');
  }
  listed += "]";
  return Error(std::string(engine_file_name()) + " not found; searched: QOR_SINGBOX_EXE, " +
               listed);
}

bool is_regular_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);  // follows symbolic links
}

EngineSearch default_engine_search() {
  EngineSearch search;
  search.env_value = process::env_path("QOR_SINGBOX_EXE");
  if (auto self = process::current_executable()) {
    search.candidates.push_back(self->parent_path() / engine_file_name());
  }
  for (auto& packaged : packaged_engine_locations()) search.candidates.push_back(packaged);
  return search;
}

}  // namespace qor::agent::sandbox
