// The release stream (server-sent events) as the client reads it: bytes from the network
// in pieces of whatever size they arrive in, framed into events, each event's data
// handled as a release manifest. The first input byte picks the piece size.
//
// Promises checked: no input crashes, leaks or hangs the parser; the events do not depend
// on how the bytes were cut (fed whole or in pieces, the same events, and a stream that
// fails whole fails in pieces too).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/updates/event_stream_parser.h"
#include "update_manifest_check.h"

namespace {

using qor::fuzz::expect;
using qor::updates::EventStreamFrame;
using qor::updates::EventStreamParser;

// The events of `bytes` fed in pieces of `piece` bytes, or nothing once a piece fails.
std::optional<std::vector<EventStreamFrame>> feed_in_pieces(QByteArrayView bytes, qsizetype piece) {
  EventStreamParser parser;
  std::vector<EventStreamFrame> frames;
  for (qsizetype at = 0; at < bytes.size(); at += piece) {
    auto more = parser.feed(bytes.sliced(at, std::min(piece, bytes.size() - at)));
    if (!more) return std::nullopt;
    frames.insert(frames.end(), more->begin(), more->end());
  }
  return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const qsizetype piece = data[0] % 64 + 1;
  const QByteArrayView bytes(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));

  EventStreamParser whole;
  auto frames = whole.feed(bytes);
  const auto pieces = feed_in_pieces(bytes, piece);
  expect(frames.ok() == pieces.has_value(), "a stream fails whole exactly when it fails in pieces");
  if (!frames) return 0;
  expect(*frames == *pieces, "the events do not depend on how the bytes were cut");
  for (const EventStreamFrame& frame : *frames) qor::fuzz::check_manifest(frame.data.toUtf8());
  return 0;
}
