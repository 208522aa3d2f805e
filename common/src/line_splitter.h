// Splits a byte stream into lines at 0x0A. Bytes are fed as they arrive; complete lines
// (without their 0x0A) come out in order; an unterminated tail waits for more bytes.
// Pure framing: no decoding, no trimming; the pipe protocol and a child's output
// readers each add their own rules on top.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace qor {

class LineSplitter {
 public:
  static constexpr std::size_t kUnbounded = 0;

  // With a `max_line`, a line that reaches that many bytes without its 0x0A is handed
  // out as a piece of exactly that size, so a stream that never ends a line cannot grow
  // the buffer without bound. The pipe protocol leaves lines unbounded.
  explicit LineSplitter(std::size_t max_line = kUnbounded) : max_line_(max_line) {}

  void feed(std::string_view bytes);
  std::optional<std::string> next_line();
  // At end of stream: the unterminated tail, if any, as a last line.
  std::optional<std::string> take_tail();
  // Bytes of the line still waiting for its 0x0A.
  [[nodiscard]] std::size_t pending_size() const { return pending_.size(); }

 private:
  void append_to_pending(std::string_view part);

  std::size_t max_line_;
  std::string pending_;
  std::deque<std::string> lines_;
};

}  // namespace qor
