#include "auth/refresh.h"

#include <gtest/gtest.h>

#include <set>

#include "recording_sessions.h"

namespace qor::agent::auth {
namespace {

using testing::RecordingSessions;
using testing::RecordingWriter;

bool is_lower_hex_token(const std::string& t) {
  return t.size() == 64 && t.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(GenerateToken, Is64LowercaseHexCharactersAndFreshEachTime) {
  std::set<std::string> seen;
  for (int i = 0; i < 32; ++i) {
    auto token = generate_token();
    ASSERT_TRUE(token.ok());
    EXPECT_TRUE(is_lower_hex_token(*token)) << *token;
    seen.insert(*token);
  }
  EXPECT_EQ(seen.size(), 32u);
}

class RefreshTest : public ::testing::Test {
 protected:
  Status refresh() { return refresh_active_sessions(store_, sessions_, writer_); }
  TokenStore store_;
  RecordingSessions sessions_;
  RecordingWriter writer_;
};

TEST_F(RefreshTest, IssuesATokenPerActiveSessionButNeverForSessionZero) {
  sessions_.active = {0, 2, 5};
  ASSERT_TRUE(refresh().ok());
  ASSERT_EQ(writer_.writes.size(), 2u);
  EXPECT_EQ(writer_.writes[0].first, 2u);
  EXPECT_EQ(writer_.writes[1].first, 5u);
  EXPECT_FALSE(store_.has(0));
  // What was written is what is stored.
  EXPECT_EQ(store_.lookup(2), writer_.writes[0].second);
  EXPECT_EQ(store_.lookup(5), writer_.writes[1].second);
  EXPECT_TRUE(is_lower_hex_token(*store_.lookup(2)));
  EXPECT_NE(store_.lookup(2), store_.lookup(5));
}

TEST_F(RefreshTest, ASessionKeepsItsTokenAcrossRefreshes) {
  sessions_.active = {2};
  ASSERT_TRUE(refresh().ok());
  const auto first = store_.lookup(2);
  sessions_.active = {2, 3};
  ASSERT_TRUE(refresh().ok());
  ASSERT_TRUE(refresh().ok());
  EXPECT_EQ(store_.lookup(2), first);
  // Session 2's file was written once; session 3 joined once.
  ASSERT_EQ(writer_.writes.size(), 2u);
  EXPECT_EQ(writer_.writes[1].first, 3u);
}

TEST_F(RefreshTest, AFailedWriteDoesNotStopTheNextSessionAndIsRetriedWithANewToken) {
  sessions_.active = {2, 3};
  writer_.failing = {2};
  ASSERT_TRUE(refresh().ok());
  EXPECT_FALSE(store_.has(2));
  EXPECT_TRUE(store_.has(3));

  writer_.failing.clear();
  ASSERT_TRUE(refresh().ok());
  ASSERT_TRUE(store_.has(2));
  ASSERT_EQ(writer_.writes.size(), 3u);
  EXPECT_EQ(writer_.writes[2].first, 2u);
  EXPECT_NE(writer_.writes[2].second, writer_.writes[0].second);
  EXPECT_EQ(store_.lookup(2), writer_.writes[2].second);
}

TEST_F(RefreshTest, AnEnumerationFailureFailsTheRefreshAndChangesNothing) {
  sessions_.active = {2};
  sessions_.enumeration_error = "WTSEnumerateSessions failed: error 0x00000005";
  const Status st = refresh();
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().to_string(), "WTSEnumerateSessions failed: error 0x00000005");
  EXPECT_TRUE(writer_.writes.empty());
  EXPECT_FALSE(store_.has(2));
}

}  // namespace
}  // namespace qor::agent::auth
