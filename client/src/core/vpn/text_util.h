// Trimming and lower-casing of user-typed and stored texts. Both follow Unicode (a host
// pasted with a no-break space or in Cyrillic capitals is still recognised), so they go
// through QString rather than byte-wise ASCII helpers.
#pragma once

#include <string>
#include <string_view>

namespace qor::vpn {

std::string trimmed(std::string_view text);
std::string lowered(std::string_view text);
bool containsWhiteSpace(std::string_view text);

}  // namespace qor::vpn
