// The shared framing pieces: the line splitter under the pipe protocol, and the output
// lines and ring that keep a child's recent output (the agent's engine, the client's
// legacy launcher).
#include <gtest/gtest.h>

#include "line_splitter.h"
#include "output_ring.h"

namespace qor {
namespace {

TEST(LineSplitter, YieldsCompleteLinesInOrderAndKeepsTheTail) {
  LineSplitter s;
  s.feed("{\"a\":1}\n{\"b\"");
  s.feed(":2}\n\nlast");
  EXPECT_EQ(s.next_line(), "{\"a\":1}");
  EXPECT_EQ(s.next_line(), "{\"b\":2}");
  EXPECT_EQ(s.next_line(), "");
  EXPECT_EQ(s.next_line(), std::nullopt);
  EXPECT_EQ(s.take_tail(), "last");
  EXPECT_EQ(s.take_tail(), std::nullopt);
}

TEST(LineSplitter, UnboundedLinesOutgrowAnyReadBuffer) {
  LineSplitter s;
  const std::string big(100000, 'x');
  for (std::size_t i = 0; i < big.size(); i += 8192) s.feed(std::string_view(big).substr(i, 8192));
  EXPECT_EQ(s.next_line(), std::nullopt);
  s.feed("\n");
  EXPECT_EQ(s.next_line(), big);
}

TEST(LineSplitter, ABoundedSplitterHandsOutPiecesOfTheLimit) {
  LineSplitter s(4);
  s.feed("abcdefghij\nxy");
  EXPECT_EQ(s.next_line(), "abcd");
  EXPECT_EQ(s.next_line(), "efgh");
  EXPECT_EQ(s.next_line(), "ij");
  EXPECT_EQ(s.next_line(), std::nullopt);
  s.feed("zw");  // the piece fills up across chunks too
  EXPECT_EQ(s.next_line(), "xyzw");
  EXPECT_EQ(s.take_tail(), std::nullopt);
}

TEST(OutputRing, KeepsTheNewest200LinesOldestFirstAndHandsOutCopies) {
  OutputRing ring;
  for (int i = 1; i <= 201; ++i) ring.push("line " + std::to_string(i));
  const auto all = ring.snapshot();
  ASSERT_EQ(all.size(), 200u);
  EXPECT_EQ(all.front(), "line 2");
  EXPECT_EQ(all.back(), "line 201");
  EXPECT_EQ(ring.tail(1000), all);
  EXPECT_EQ(ring.tail(2), (std::vector<std::string>{"line 200", "line 201"}));
  EXPECT_TRUE(ring.tail(0).empty());
  ring.push("later");
  EXPECT_EQ(all.back(), "line 201");
}

TEST(OutputLines, SplitsAcrossChunksAndDropsCarriageReturns) {
  OutputLines s;
  EXPECT_TRUE(s.feed("par").empty());
  EXPECT_EQ(s.feed("tial\r\nnext\n\nlast"), (std::vector<std::string>{"partial", "next", ""}));
  EXPECT_EQ(s.finish(), (std::vector<std::string>{"last"}));
  EXPECT_TRUE(s.finish().empty());
}

TEST(OutputLines, WaitsForACharacterSplitAcrossChunksAndRepairsBadBytes) {
  OutputLines s;
  EXPECT_TRUE(s.feed("\xD0").empty());
  EXPECT_EQ(s.feed("\xAF\n"), std::vector<std::string>{"\xD0\xAF"});
  EXPECT_EQ(s.feed("a\xFF" "b\n"), std::vector<std::string>{"a\xEF\xBF\xBD" "b"});
}

TEST(OutputLines, CutsAnEndlessLineIntoBoundedPieces) {
  OutputLines s;
  auto lines = s.feed(std::string(OutputLines::kMaxLine * 2 + 5, 'x'));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), OutputLines::kMaxLine);
  EXPECT_EQ(s.finish().front().size(), 5u);
}

}  // namespace
}  // namespace qor
