// Visits a failure variant with one lambda per kind and a generic fallback.
#pragma once

namespace qor::sheets {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

}  // namespace qor::sheets
