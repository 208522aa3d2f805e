// What the legacy launcher keeps of its engine's output: the shared bounded ring of
// recent lines for diagnostics (common/output_ring.h), and the standard error text it
// needs to explain a failed start.
#pragma once

#include <QByteArray>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "output_ring.h"

namespace qor::vpn {

// The engine's output lines as the ring keeps them: "\r\n" is one line break, invalid
// UTF-8 becomes U+FFFD and a line split across chunks waits for its end.
std::vector<std::string> feedOutput(OutputLines& lines, const QByteArray& chunk);

// Collects a child's standard error as text and forwards each line to `listener`.
class StderrCollector {
 public:
  explicit StderrCollector(std::function<void(const std::string&)> listener = {})
      : listener_(std::move(listener)) {}

  void feed(const QByteArray& chunk);
  void finish();  // the stream ended
  bool complete() const { return complete_; }
  // Every line so far, joined by "\n".
  const std::string& text() const { return text_; }

 private:
  void take(std::vector<std::string> lines);

  std::function<void(const std::string&)> listener_;
  OutputLines splitter_;
  std::string text_;
  bool anyLine_ = false;
  bool complete_ = false;
};

}  // namespace qor::vpn
