#include "descriptors.h"

namespace qor::engine_stub {

std::optional<std::string> inherited_descriptors() { return std::nullopt; }

}  // namespace qor::engine_stub
