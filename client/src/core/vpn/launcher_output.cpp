#include "core/vpn/launcher_output.h"

namespace qor::vpn {

std::vector<std::string> feedOutput(OutputLines& lines, const QByteArray& chunk) {
  return lines.feed(std::string_view(chunk.constData(), static_cast<std::size_t>(chunk.size())));
}

void StderrCollector::feed(const QByteArray& chunk) { take(feedOutput(splitter_, chunk)); }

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
