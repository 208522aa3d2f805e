// Framing of the release stream (server-sent events) over raw bytes, with no I/O: the
// bytes are fed as they arrive, in pieces of any size, and the complete events come out.
//
// Lines end at LF, CR or CR LF. Per line: an empty line ends the event, which is handed
// out when it carries data; ":" starts a comment; "event:" names the event (trimmed);
// "data:" adds a data line (leading white space removed), lines joined by "\n"; any
// other line is ignored. The stream is strict UTF-8: a malformed sequence fails it, and
// so does a line or an event growing past kMaxEventBytes, since a release manifest is a
// few hundred bytes and a server that never ends a line must not grow the client
// without bound. After a failure the parser keeps failing; the caller drops the stream.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>
#include <QtCore/QString>

#include <cstddef>
#include <optional>
#include <vector>

#include "error.h"

namespace qor::updates {

struct EventStreamFrame {
  std::optional<QString> event;  // absent when the event had no "event:" line
  QString data;

  friend bool operator==(const EventStreamFrame&, const EventStreamFrame&) = default;
};

class EventStreamParser {
 public:
  static constexpr std::size_t kMaxEventBytes = 1024 * 1024;

  // The events completed by `bytes`, in order, or why the stream is unusable.
  Result<std::vector<EventStreamFrame>> feed(QByteArrayView bytes);

 private:
  Status takeLine(std::vector<EventStreamFrame>& out);
  void handleLine(const QString& line, std::vector<EventStreamFrame>& out);

  QByteArray line_;               // bytes of the line not yet ended
  bool skipLf_ = false;           // the last line ended with CR: an LF right after belongs to it
  QString data_;
  std::optional<QString> event_;
  std::optional<Error> failed_;
};

}  // namespace qor::updates
