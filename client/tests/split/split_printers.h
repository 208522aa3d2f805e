// Readable failure messages and test names for the split-tunnel tables.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "core/vpn/split_types.h"

namespace qor::vpn {

inline void PrintTo(const UrlRule& r, std::ostream* os) { *os << json::dump_compact(toJson(r)); }
inline void PrintTo(const AppRule& r, std::ostream* os) { *os << json::dump_compact(toJson(r)); }

// A table row prints as its name (or its input) instead of a byte dump.
template <class Row>
  requires requires(const Row& row) { row.name; }
void PrintTo(const Row& row, std::ostream* os) {
  *os << row.name;
}
template <class Row>
  requires requires(const Row& row) { row.input; }
void PrintTo(const Row& row, std::ostream* os) {
  *os << '"' << row.input << '"';
}

// Names parameterised tests after the row's `name`.
struct RowName {
  template <class Row>
  std::string operator()(const testing::TestParamInfo<Row>& info) const {
    return info.param.name;
  }
};

}  // namespace qor::vpn
