#include "auth/refresh.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "recording_sessions.h"

namespace qor::agent::auth {
namespace {

using namespace std::chrono_literals;
using testing::RecordingSessions;
using testing::RecordingWriter;
using testing::refresh_now;

// Bounds a broken run only; nothing here is timed.
constexpr auto kSafety = 30s;
constexpr auto kForever = std::chrono::hours(1);

// For what only shows from outside (a token in the store, a write on record); false when
// the safety limit passed first.
template <class Pred>
bool eventually(Pred pred) {
  for (auto until = std::chrono::steady_clock::now() + kSafety; !pred();) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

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

// Holds every write of one session until opened, the way a home folder on a dead
// network share would; says when such a write has begun.
class HeldSession {
 public:
  explicit HeldSession(SessionId id) : id_(id) {}
  ~HeldSession() { open(); }

  void during(SessionId session) {
    if (session != id_) return;
    std::unique_lock lock(mu_);
    ++entered_;
    cv_.notify_all();
    cv_.wait_for(lock, kSafety, [this] { return open_; });
  }
  bool wait_entered(int count = 1) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, kSafety, [&] { return entered_ >= count; });
  }
  void open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  SessionId id_;
  std::mutex mu_;
  std::condition_variable cv_;
  int entered_ = 0;
  bool open_ = false;
};

class RefreshTest : public ::testing::Test {
 protected:
  Status refresh(std::chrono::milliseconds patience = kForever) {
    return refresh_now(issuer_, patience);
  }
  std::shared_ptr<TokenStore> store_ = std::make_shared<TokenStore>();
  std::shared_ptr<RecordingSessions> sessions_ = std::make_shared<RecordingSessions>();
  std::shared_ptr<RecordingWriter> writer_ = std::make_shared<RecordingWriter>();
  TokenIssuer issuer_{store_, SessionPlatform{sessions_, writer_}};
};

TEST_F(RefreshTest, IssuesATokenPerActiveSessionButNeverForSessionZero) {
  sessions_->active = {0, 2, 5};
  ASSERT_TRUE(refresh().ok());
  EXPECT_EQ(writer_->writes().size(), 2u);
  EXPECT_TRUE(writer_->tokens_for(0).empty());
  EXPECT_FALSE(store_->has(0));
  // What was written is what is stored.
  ASSERT_EQ(writer_->tokens_for(2).size(), 1u);
  ASSERT_EQ(writer_->tokens_for(5).size(), 1u);
  EXPECT_EQ(store_->lookup(2), writer_->tokens_for(2)[0]);
  EXPECT_EQ(store_->lookup(5), writer_->tokens_for(5)[0]);
  EXPECT_TRUE(is_lower_hex_token(*store_->lookup(2)));
  EXPECT_NE(store_->lookup(2), store_->lookup(5));
}

TEST_F(RefreshTest, ASessionKeepsItsTokenAcrossRefreshes) {
  sessions_->active = {2};
  ASSERT_TRUE(refresh().ok());
  const auto first = store_->lookup(2);
  sessions_->active = {2, 3};
  ASSERT_TRUE(refresh().ok());
  ASSERT_TRUE(refresh().ok());
  EXPECT_EQ(store_->lookup(2), first);
  // Session 2's file was written once; session 3 joined once.
  EXPECT_EQ(writer_->tokens_for(2).size(), 1u);
  EXPECT_EQ(writer_->tokens_for(3).size(), 1u);
}

TEST_F(RefreshTest, AFailedWriteDoesNotStopTheNextSessionAndIsRetriedWithANewToken) {
  sessions_->active = {2, 3};
  writer_->failing = {2};
  ASSERT_TRUE(refresh().ok());
  EXPECT_FALSE(store_->has(2));
  EXPECT_TRUE(store_->has(3));

  writer_->failing.clear();
  ASSERT_TRUE(refresh().ok());
  const auto attempts = writer_->tokens_for(2);
  ASSERT_EQ(attempts.size(), 2u);
  EXPECT_NE(attempts[1], attempts[0]);
  EXPECT_EQ(store_->lookup(2), attempts[1]);
}

TEST_F(RefreshTest, AnEnumerationFailureFailsTheRefreshAndChangesNothing) {
  sessions_->active = {2};
  ASSERT_TRUE(refresh().ok());
  const auto issued = store_->lookup(2);
  sessions_->active = {3};
  sessions_->enumeration_error = "WTSEnumerateSessions failed: error 0x00000005";
  const Status st = refresh();
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().to_string(), "WTSEnumerateSessions failed: error 0x00000005");
  EXPECT_EQ(writer_->writes().size(), 1u);
  EXPECT_EQ(store_->lookup(2), issued);  // not dropped on a failed listing
  EXPECT_FALSE(store_->has(3));
}

TEST_F(RefreshTest, ASessionThatStoppedBeingActiveLosesItsTokenAndTheNextUserOfItsIdGetsANewFile) {
  sessions_->active = {2, 3};
  ASSERT_TRUE(refresh().ok());
  const auto first_user = store_->lookup(2);
  ASSERT_TRUE(first_user);

  // The first user logs off (or their session goes to the background).
  sessions_->active = {3};
  ASSERT_TRUE(refresh().ok());
  EXPECT_FALSE(store_->has(2));
  EXPECT_FALSE(store_->matches(2, *first_user));
  EXPECT_TRUE(store_->has(3));

  // The system hands id 2 to the next user: a new token, written to a file again.
  sessions_->active = {2, 3};
  ASSERT_TRUE(refresh().ok());
  const auto written = writer_->tokens_for(2);
  ASSERT_EQ(written.size(), 2u);
  EXPECT_NE(written[1], *first_user);
  EXPECT_EQ(store_->lookup(2), written[1]);
  EXPECT_FALSE(store_->matches(2, *first_user));
  EXPECT_EQ(writer_->tokens_for(3).size(), 1u);
}

TEST_F(RefreshTest, AHungWriteDoesNotDelayTheOtherSessionsTokens) {
  // Session 2's write is only let go once session 3's token is in the store: were the
  // refresh to store tokens only after every write ended, it would never be.
  bool other_stored_meanwhile = false;
  writer_->during = [&](SessionId id) {
    if (id == 2) other_stored_meanwhile = eventually([&] { return store_->has(3); });
  };
  sessions_->active = {2, 3};
  ASSERT_TRUE(refresh().ok());
  EXPECT_TRUE(other_stored_meanwhile);
  EXPECT_TRUE(store_->has(2));
}

TEST_F(RefreshTest, AHungWriteIsLeftBehindWithoutASecondWriterAndItsSessionGetsAFreshTokenOnceItEnds) {
  HeldSession held(2);
  writer_->during = [&](SessionId id) { held.during(id); };
  sessions_->active = {2, 3};
  ASSERT_TRUE(refresh(0ms).ok());  // does not wait for the hung write at all
  ASSERT_TRUE(held.wait_entered());
  EXPECT_FALSE(store_->has(2));

  // Still hung: no second writer piles up behind it.
  ASSERT_TRUE(refresh().ok());
  ASSERT_TRUE(refresh().ok());
  EXPECT_TRUE(writer_->tokens_for(2).empty());
  EXPECT_FALSE(store_->has(2));

  // Once it ended, the next refresh writes a token of its own: the late file's token was
  // never stored, so it opens nothing.
  held.open();
  // The worker marks its write ended just after the writer returns; until then a refresh
  // still counts it as running.
  ASSERT_TRUE(eventually([&] {
    EXPECT_TRUE(refresh().ok());
    return writer_->tokens_for(2).size() == 2;
  }));
  const auto written = writer_->tokens_for(2);
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(store_->lookup(2), written[1]);
  EXPECT_FALSE(store_->matches(2, written[0]));
}

TEST_F(RefreshTest, StoppingEndsTheWaitForAHungWriteAtOnce) {
  HeldSession held(2);
  writer_->during = [&](SessionId id) { held.during(id); };
  sessions_->active = {2};
  std::thread stopper([&] {
    if (held.wait_entered()) issuer_.stop();
  });
  ASSERT_TRUE(refresh(kForever).ok());  // would wait an hour without stop()
  stopper.join();
  EXPECT_FALSE(store_->has(2));
  // Later refreshes do not wait either; the hung write still blocks a second one.
  ASSERT_TRUE(refresh(kForever).ok());
  EXPECT_TRUE(writer_->tokens_for(2).empty());
  held.open();
  EXPECT_TRUE(eventually([&] { return writer_->tokens_for(2).size() == 1; }));
}

}  // namespace
}  // namespace qor::agent::auth
