// The engine's recent output: the newest lines of both streams, oldest first, bounded so
// a chatty engine cannot grow the agent's memory.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qor::agent::sandbox {

class OutputRing {
 public:
  static constexpr std::size_t kCapacity = 200;

  // Adds a line, dropping the oldest when full.
  void push(std::string line);
  // Copy of the newest min(n, stored) lines, oldest first.
  [[nodiscard]] std::vector<std::string> tail(std::size_t n) const;

 private:
  mutable std::mutex mu_;
  std::deque<std::string> lines_;
};

// Splits a byte stream into lines at '\n', dropping a '\r' before it. Bytes that are
// not valid UTF-8 become U+FFFD, since the lines are later sent as JSON text. A line
// longer than kMaxLine is cut into pieces so one endless line cannot grow unbounded.
class LineSplitter {
 public:
  static constexpr std::size_t kMaxLine = 16 * 1024;

  // Feeds bytes; returns the lines they completed.
  std::vector<std::string> feed(std::string_view bytes);
  // The unterminated rest at end of stream, if any.
  std::vector<std::string> finish();

 private:
  std::string partial_;
};

// `text` with every invalid UTF-8 sequence replaced by U+FFFD.
std::string sanitize_utf8(std::string_view text);

}  // namespace qor::agent::sandbox
