// A child program's recent output, as the agent keeps the engine's and the client's
// legacy launcher keeps its own engine's: the newest lines of both streams, oldest
// first, bounded so a chatty child cannot grow its parent's memory.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "line_splitter.h"

namespace qor {

class OutputRing {
 public:
  static constexpr std::size_t kCapacity = 200;

  // Adds a line, dropping the oldest when full. Safe from any thread: the readers of
  // both streams push while others read.
  void push(std::string line);
  // Copy of the newest min(n, stored) lines, oldest first; later pushes never change it.
  [[nodiscard]] std::vector<std::string> tail(std::size_t n) const;
  [[nodiscard]] std::vector<std::string> snapshot() const { return tail(kCapacity); }

 private:
  mutable std::mutex mu_;
  std::deque<std::string> lines_;
};

// Splits one output stream of a child into the lines its ring keeps: a line ends at
// '\n' and a '\r' before it is dropped; bytes that are not UTF-8 become U+FFFD (the
// lines travel on as JSON or UI text); a line longer than kMaxLine comes out in pieces.
// A line split across chunks, even inside a UTF-8 sequence, waits for its end.
class OutputLines {
 public:
  static constexpr std::size_t kMaxLine = 16 * 1024;

  // Feeds bytes; returns the lines they completed.
  std::vector<std::string> feed(std::string_view bytes);
  // The unterminated rest at end of stream, if any.
  std::vector<std::string> finish();

 private:
  LineSplitter splitter_{kMaxLine};
};

}  // namespace qor
