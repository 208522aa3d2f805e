#include "output_ring.h"

#include <algorithm>

#include "utf8.h"

namespace qor {

void OutputRing::push(std::string line) {
  std::lock_guard lock(mu_);
  if (lines_.size() == kCapacity) lines_.pop_front();
  lines_.push_back(std::move(line));
}

std::vector<std::string> OutputRing::tail(std::size_t n) const {
  std::lock_guard lock(mu_);
  const std::size_t count = std::min(n, lines_.size());
  return {lines_.end() - static_cast<std::ptrdiff_t>(count), lines_.end()};
}

namespace {

std::string shown_line(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return sanitize_utf8(line);
}

}  // namespace

std::vector<std::string> OutputLines::feed(std::string_view bytes) {
  splitter_.feed(bytes);
  std::vector<std::string> lines;
  while (auto line = splitter_.next_line()) lines.push_back(shown_line(std::move(*line)));
  return lines;
}

std::vector<std::string> OutputLines::finish() {
  auto tail = splitter_.take_tail();
  if (!tail) return {};
  return {shown_line(std::move(*tail))};
}

}  // namespace qor
