#include "line_splitter.h"

#include <algorithm>

namespace qor {

void LineSplitter::feed(std::string_view bytes) {
  for (;;) {
    const std::size_t nl = bytes.find('\n');
    append_to_pending(bytes.substr(0, nl));
    if (nl == std::string_view::npos) return;
    lines_.push_back(std::move(pending_));
    pending_.clear();
    bytes.remove_prefix(nl + 1);
  }
}

void LineSplitter::append_to_pending(std::string_view part) {
  if (max_line_ == kUnbounded) {
    pending_.append(part);
    return;
  }
  while (!part.empty()) {
    const std::size_t take = std::min(max_line_ - pending_.size(), part.size());
    pending_.append(part.substr(0, take));
    part.remove_prefix(take);
    if (pending_.size() == max_line_) {
      lines_.push_back(std::move(pending_));
      pending_.clear();
    }
  }
}

std::optional<std::string> LineSplitter::next_line() {
  if (lines_.empty()) return std::nullopt;
  std::string line = std::move(lines_.front());
  lines_.pop_front();
  return line;
}

std::optional<std::string> LineSplitter::take_tail() {
  if (pending_.empty()) return std::nullopt;
  std::string tail = std::move(pending_);
  pending_.clear();
  return tail;
}

}  // namespace qor
