#include "core/vpn/launcher_output.h"

#include <QString>

namespace qor::vpn {
namespace {

std::string lineText(QByteArray line) {
  if (line.endsWith('\r')) line.chop(1);
  // Decoding replaces invalid UTF-8 with U+FFFD, so one bad byte never hides a line.
  return QString::fromUtf8(line).toStdString();
}

}  // namespace

void LogRingBuffer::add(std::string line) {
  if (lines_.size() == kCapacity) lines_.pop_front();
  lines_.push_back(std::move(line));
}

std::vector<std::string> LineSplitter::feed(const QByteArray& chunk) {
  pending_.append(chunk);
  std::vector<std::string> lines;
  qsizetype start = 0;
  for (qsizetype end; (end = pending_.indexOf('\n', start)) >= 0; start = end + 1) {
    lines.push_back(lineText(pending_.mid(start, end - start)));
  }
  pending_.remove(0, start);
  return lines;
}

std::vector<std::string> LineSplitter::finish() {
  if (pending_.isEmpty()) return {};
  std::vector<std::string> rest{lineText(pending_)};
  pending_.clear();
  return rest;
}

void StderrCollector::feed(const QByteArray& chunk) { take(splitter_.feed(chunk)); }

void StderrCollector::finish() {
  take(splitter_.finish());
  complete_ = true;
}

void StderrCollector::take(std::vector<std::string> lines) {
  for (std::string& line : lines) {
    if (anyLine_) text_ += '\n';
    anyLine_ = true;
    text_ += line;
    if (listener_) listener_(line);
  }
}

}  // namespace qor::vpn
