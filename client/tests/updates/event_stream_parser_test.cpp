#include "core/updates/event_stream_parser.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

namespace qor::updates {

void PrintTo(const EventStreamFrame& f, std::ostream* os) {
  *os << "{event=" << (f.event ? '"' + f.event->toStdString() + '"' : std::string("none"))
      << " data=\"" << f.data.toStdString() << "\"}";
}

namespace {

using Frames = std::vector<EventStreamFrame>;

EventStreamFrame frame(std::optional<const char*> event, const char* data) {
  return {event ? std::optional<QString>(QString::fromUtf8(*event)) : std::nullopt, QString::fromUtf8(data)};
}

// Feeds the pieces in order and collects every event; fails the test on a stream error.
Frames parseAll(std::initializer_list<std::string_view> pieces) {
  EventStreamParser parser;
  Frames all;
  for (std::string_view piece : pieces) {
    auto frames = parser.feed(QByteArrayView(piece.data(), static_cast<qsizetype>(piece.size())));
    EXPECT_TRUE(frames) << frames.error().to_string();
    if (!frames) return all;
    all.insert(all.end(), frames->begin(), frames->end());
  }
  return all;
}

// What a release stream carries: comments, heartbeats, manifests (one on two data lines),
// fields this client does not use, and Cyrillic text in a note.
constexpr std::string_view kStream =
    ": connected\n"
    "\n"
    "event: heartbeat\n"
    "data: {}\n"
    "\n"
    "event:  release \r\n"
    "id: 7\r\n"
    "data: {\"version\": \"0.1.66\",\r\n"
    "data:   \"notes\": \"Исправления\"}\r\n"
    "\r\n"
    "retry: 3000\r"
    "data:{\"version\": \"0.2\"}\r"
    "\r"
    "event: heartbeat\n"
    "\n"
    "data: {\"version\": \"0.3\"}\n";  // no empty line yet: not an event

const Frames kStreamFrames = {
    frame("heartbeat", "{}"),
    frame("release", "{\"version\": \"0.1.66\",\n\"notes\": \"Исправления\"}"),
    frame(std::nullopt, "{\"version\": \"0.2\"}"),
};

TEST(EventStreamParserTest, HandsOutEachEventWithItsNameAndJoinedDataLines) {
  EXPECT_EQ(parseAll({kStream}), kStreamFrames);
}

TEST(EventStreamParserTest, GivesTheSameEventsWhereverTheBytesAreSplit) {
  // Every split point: inside CR LF pairs, inside the two-byte Cyrillic letters, inside
  // "data:" and at the event boundaries.
  for (std::size_t at = 0; at <= kStream.size(); ++at) {
    EXPECT_EQ(parseAll({kStream.substr(0, at), kStream.substr(at)}), kStreamFrames) << "split at " << at;
  }
  EventStreamParser parser;
  Frames byteByByte;
  for (char c : kStream) {
    auto frames = parser.feed(QByteArrayView(&c, 1));
    ASSERT_TRUE(frames);
    byteByByte.insert(byteByByte.end(), frames->begin(), frames->end());
  }
  EXPECT_EQ(byteByByte, kStreamFrames);
}

TEST(EventStreamParserTest, FollowsTheLineRules) {
  struct Case {
    const char* name;
    const char* stream;
    Frames expected;
  };
  const Case cases[] = {
      {"an event without data is dropped and forgets its name", "event: a\n\ndata: x\n\n",
       {frame(std::nullopt, "x")}},
      {"the name ends with its event", "event: a\ndata: 1\n\ndata: 2\n\n",
       {frame("a", "1"), frame(std::nullopt, "2")}},
      {"a later name replaces an earlier one", "event: a\nevent: b\ndata: 1\n\n", {frame("b", "1")}},
      {"comments do not end an event", "data: 1\n: keep-alive\ndata: 2\n\n", {frame(std::nullopt, "1\n2")}},
      {"an empty data line adds a line break only after data", "data:\ndata: 1\ndata:\ndata: 2\n\n",
       {frame(std::nullopt, "1\n\n2")}},
      {"only empty data is no event", "data:\ndata:   \n\n", {}},
      {"leading white space of data goes, trailing stays", "data: \t x \n\n", {frame(std::nullopt, "x ")}},
      {"field names are exact", "Data: 1\ndata 2\nevent\n data: 3\ndata: 4\n\n", {frame(std::nullopt, "4")}},
      {"blank lines between events are harmless", "\n\n\ndata: 1\n\n\n\n", {frame(std::nullopt, "1")}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseAll({c.stream}), c.expected) << c.name;
  }
}

TEST(EventStreamParserTest, FailsTheStreamOnMalformedUtf8AndStaysFailed) {
  for (std::string_view bad : {std::string_view("data: \xff\n"),         // never valid
                               std::string_view("data: \xc0\xaf\n"),     // overlong "/"
                               std::string_view("data: \xed\xa0\x80\n"),  // a surrogate
                               std::string_view(": \xd0\n"),             // cut short, even in a comment
                               std::string_view("event: \xe2\x82\n")}) {
    EventStreamParser parser;
    auto before = parser.feed("data: 1\n\n");
    ASSERT_TRUE(before);
    EXPECT_EQ(*before, Frames{frame(std::nullopt, "1")});
    auto failed = parser.feed(QByteArrayView(bad.data(), static_cast<qsizetype>(bad.size())));
    ASSERT_FALSE(failed) << bad;
    EXPECT_NE(failed.error().to_string().find("UTF-8"), std::string::npos);
    EXPECT_FALSE(parser.feed("data: 2\n\n")) << "a failed stream must be dropped, not resumed";
  }
}

TEST(EventStreamParserTest, FailsAStreamThatNeverEndsALine) {
  EventStreamParser parser;
  const QByteArray chunk(64 * 1024, 'a');
  Status result;
  for (std::size_t fed = 0; fed <= EventStreamParser::kMaxEventBytes; fed += static_cast<std::size_t>(chunk.size())) {
    auto frames = parser.feed(chunk);
    if (!frames) {
      result = std::move(frames).error();
      break;
    }
  }
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().to_string().find("longer than"), std::string::npos);
}

TEST(EventStreamParserTest, FailsAnEventThatGrowsWithoutEnd) {
  EventStreamParser parser;
  const QByteArray line = "data: " + QByteArray(1000, 'a') + "\n";
  Status result;
  for (int i = 0; i < 2000 && result; ++i) {
    auto frames = parser.feed(line);
    if (!frames) result = std::move(frames).error();
  }
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().to_string().find("an event is longer"), std::string::npos);
}

}  // namespace
}  // namespace qor::updates
