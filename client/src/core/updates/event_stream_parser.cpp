#include "core/updates/event_stream_parser.h"

#include <string>
#include <string_view>

#include "utf8.h"

namespace qor::updates {
namespace {

QString withoutLeadingSpace(QStringView text) {
  qsizetype i = 0;
  while (i < text.size() && text[i].isSpace()) ++i;
  return text.mid(i).toString();
}

}  // namespace

Result<std::vector<EventStreamFrame>> EventStreamParser::feed(QByteArrayView bytes) {
  if (failed_) return *failed_;
  std::vector<EventStreamFrame> out;
  for (const char c : bytes) {
    if (skipLf_) {
      skipLf_ = false;
      if (c == '\n') continue;
    }
    if (c == '\n' || c == '\r') {
      skipLf_ = c == '\r';
      if (Status s = takeLine(out); !s) {
        failed_ = std::move(s).error();
        return *failed_;
      }
      continue;
    }
    if (static_cast<std::size_t>(line_.size()) >= kMaxEventBytes) {
      failed_ = Error("release stream: a line is longer than " + std::to_string(kMaxEventBytes) + " bytes");
      return *failed_;
    }
    line_.append(c);
  }
  return out;
}

Status EventStreamParser::takeLine(std::vector<EventStreamFrame>& out) {
  // LF and CR never occur inside a multi-byte sequence, so checking whole lines is as
  // strict as checking the stream.
  if (!is_valid_utf8(std::string_view(line_.constData(), static_cast<std::size_t>(line_.size())))) {
    return Error("release stream: malformed UTF-8");
  }
  const QString line = QString::fromUtf8(line_);
  line_.clear();
  handleLine(line, out);
  if (static_cast<std::size_t>(data_.size()) > kMaxEventBytes) {
    return Error("release stream: an event is longer than " + std::to_string(kMaxEventBytes) + " characters");
  }
  return {};
}

void EventStreamParser::handleLine(const QString& line, std::vector<EventStreamFrame>& out) {
  if (line.isEmpty()) {
    if (!data_.isEmpty()) out.push_back({event_, data_});
    data_.clear();
    event_.reset();
  } else if (line.startsWith(u':')) {
    // A comment: servers send them to keep idle connections open.
  } else if (line.startsWith(QLatin1String("event:"))) {
    event_ = QStringView(line).mid(6).trimmed().toString();
  } else if (line.startsWith(QLatin1String("data:"))) {
    const QString text = withoutLeadingSpace(QStringView(line).mid(5));
    if (!data_.isEmpty()) data_.append(u'\n');
    data_.append(text);
  }
}

}  // namespace qor::updates
