// What the legacy launcher keeps of its engine's output: a bounded buffer of recent
// lines for diagnostics, and the standard error text it needs to explain a failed start.
#pragma once

#include <QByteArray>

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace qor::vpn {

// The last `capacity` lines; a full buffer drops its oldest line.
class LogRingBuffer {
 public:
  static constexpr std::size_t kCapacity = 200;

  void add(std::string line);
  // A copy: later lines never change a snapshot already taken.
  std::vector<std::string> snapshot() const { return {lines_.begin(), lines_.end()}; }

 private:
  std::deque<std::string> lines_;
};

// Splits a byte stream into lines as chunks arrive; a line split across chunks (or in
// the middle of a UTF-8 sequence) is held until its end arrives. "\r\n" counts as one
// line break.
class LineSplitter {
 public:
  std::vector<std::string> feed(const QByteArray& chunk);
  // The unterminated rest at end of stream, if any.
  std::vector<std::string> finish();

 private:
  QByteArray pending_;
};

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
  LineSplitter splitter_;
  std::string text_;
  bool anyLine_ = false;
  bool complete_ = false;
};

}  // namespace qor::vpn
