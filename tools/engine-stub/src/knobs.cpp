#include "knobs.h"

#include <charconv>

namespace qor::engine_stub {
namespace {

std::optional<long long> number(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  long long value = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

}  // namespace

Knobs read_knobs(const std::function<std::optional<std::string>(const char*)>& getenv) {
  Knobs k;
  if (auto code = number(getenv("QOR_ENGINE_STUB_EXIT_CODE"))) k.exit_code = static_cast<int>(*code);
  if (auto ms = number(getenv("QOR_ENGINE_STUB_EXIT_AFTER_MS")); ms && *ms > 0) {
    k.exit_after = std::chrono::milliseconds(*ms);
  }
  k.ignore_sigterm = getenv("QOR_ENGINE_STUB_IGNORE_SIGTERM").value_or("") == "1";
  if (auto lines = number(getenv("QOR_ENGINE_STUB_LINES")); lines && *lines > 0) {
    k.extra_lines = static_cast<int>(*lines);
  }
  return k;
}

}  // namespace qor::engine_stub
