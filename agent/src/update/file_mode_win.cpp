#include "update/file_mode.h"

namespace qor::agent::update {

// The install folder's inherited ACL decides access on Windows; archived Unix bits mean
// nothing there.
Status apply_archived_mode(const std::filesystem::path&, std::uint32_t) { return {}; }

}  // namespace qor::agent::update
