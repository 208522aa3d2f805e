#include "sandbox/output_ring.h"

#include <algorithm>

namespace qor::agent::sandbox {

void OutputRing::push(std::string line) {
  std::lock_guard lock(mu_);
  if (lines_.size() == kCapacity) lines_.pop_front();
  lines_.push_back(std::move(line));
}

std::vector<std::string> OutputRing::tail(std::size_t n) const {
  std::lock_guard lock(mu_);
  std::size_t count = std::min(n, lines_.size());
  return {lines_.end() - static_cast<std::ptrdiff_t>(count), lines_.end()};
}

namespace {

std::string finish_line(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return sanitize_utf8(line);
}

}  // namespace

std::vector<std::string> LineSplitter::feed(std::string_view bytes) {
  std::vector<std::string> lines;
  for (char c : bytes) {
    if (c == '\n') {
      lines.push_back(finish_line(std::move(partial_)));
      partial_.clear();
      continue;
    }
    partial_.push_back(c);
    if (partial_.size() >= kMaxLine) {
      lines.push_back(sanitize_utf8(partial_));
      partial_.clear();
    }
  }
  return lines;
}

std::vector<std::string> LineSplitter::finish() {
  if (partial_.empty()) return {};
  std::vector<std::string> lines{finish_line(std::move(partial_))};
  partial_.clear();
  return lines;
}

std::string sanitize_utf8(std::string_view text) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    bool valid = len > 0 && i + len <= text.size();
    for (std::size_t k = 1; valid && k < len; ++k) {
      valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    }
    if (valid && len > 1) {
      // Reject overlong forms, surrogates and values past U+10FFFF.
      auto b1 = static_cast<unsigned char>(text[i + 1]);
      if (len == 2) valid = b >= 0xC2;
      if (len == 3) valid = !(b == 0xE0 && b1 < 0xA0) && !(b == 0xED && b1 >= 0xA0);
      if (len == 4) valid = !(b == 0xF0 && b1 < 0x90) && b <= 0xF4 && !(b == 0xF4 && b1 >= 0x90);
    }
    if (!valid) {
      out += kReplacement;
      ++i;
      continue;
    }
    out.append(text.substr(i, len));
    i += len;
  }
  return out;
}

}  // namespace qor::agent::sandbox
