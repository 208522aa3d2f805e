#include "version_order.h"

#include <algorithm>
#include <vector>

namespace qor {
namespace {

std::vector<std::string_view> parts(std::string_view version) {
  version = version.substr(0, version.find('-'));
  std::vector<std::string_view> out;
  for (;;) {
    const auto dot = version.find('.');
    out.push_back(version.substr(0, dot));
    if (dot == std::string_view::npos) return out;
    version.remove_prefix(dot + 1);
  }
}

// The part's digits without leading zeros; "" (zero) when it is not a decimal number.
// Compared as digit strings, so a part too long for any integer type still orders right.
std::string_view digits(std::string_view part) {
  if (part.empty() || !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return {};
  }
  return part.substr(std::min(part.find_first_not_of('0'), part.size()));
}

int compare_parts(std::string_view a, std::string_view b) {
  const std::string_view da = digits(a);
  const std::string_view db = digits(b);
  if (da.size() != db.size()) return da.size() < db.size() ? -1 : 1;
  return da.compare(db);
}

}  // namespace

bool is_newer_version(std::string_view a, std::string_view b) {
  const auto pa = parts(a);
  const auto pb = parts(b);
  const std::size_t n = std::max(pa.size(), pb.size());
  for (std::size_t i = 0; i < n; ++i) {
    const int c = compare_parts(i < pa.size() ? pa[i] : std::string_view(), i < pb.size() ? pb[i] : std::string_view());
    if (c != 0) return c > 0;
  }
  return false;
}

}  // namespace qor
