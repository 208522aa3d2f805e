// Turning what the user types into URL rules. The split screen compares
// countDomainTokens with the number of parsed rules to tell the user that some pieces
// were not understood, so both split the text the same way.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/vpn/split_types.h"

namespace qor::vpn {

// Pieces separated by newlines, commas or semicolons that are not blank.
int countDomainTokens(std::string_view text);
// Every piece that parses, in order; duplicates kept.
std::vector<UrlRule> parseDomainList(std::string_view text, SplitDirection direction);
// "/expr/" is a regular expression, "=host" an exact host, anything else a host suffix.
std::optional<UrlRule> parseDomainRule(std::string_view text, SplitDirection direction);
// Reduces a pasted link or wildcard to a bare lower-case host name; none when the rest
// is not a plausible dotted host.
std::optional<std::string> normalizeHost(std::string_view text);

}  // namespace qor::vpn
