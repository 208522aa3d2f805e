// The console user's token file against what that user can leave in their own folder,
// with a real agent process.
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include "agent_fixture.h"

namespace qor::agent::testing {
namespace {

class TokenFileTest : public AgentFixture {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to write as nobody";
    fs::create_directories(token_file().parent_path());
    for (fs::path p = token_file().parent_path(); p != home().parent_path(); p = p.parent_path()) {
      ASSERT_EQ(::chown(p.c_str(), kNobody, kNogroup), 0);
    }
  }
};

// Opening a FIFO for writing waits for a reader. The agent never opens what sits at the
// temporary name: it removes it and creates its own file, so the user gets a token in
// the very first refresh, and the pipe is served as usual.
TEST_F(TokenFileTest, AFifoAtTheTemporaryNameNeitherHoldsUpTheAgentNorKeepsTheUserFromATokenOrTheAgentFromStopping) {
  const fs::path fifo = token_file().parent_path() / "agent.tok.tmp";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::chown(fifo.c_str(), kNobody, kNogroup), 0);

  start_foreground("nobody");
  const std::string t = token();
  EXPECT_EQ(t.size(), 64u) << console_log();
  struct stat st{};
  ASSERT_EQ(::lstat(token_file().c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_uid, kNobody);
  EXPECT_FALSE(fs::exists(fs::symlink_status(fifo)));
  EXPECT_EQ(exchange_as(kNobody, kNogroup, socket(), auth_line() + "{\"method\":\"ping\"}\n"),
            "{\"id\":\"auth\",\"ok\":true,\"result\":true}\n{\"ok\":true,\"result\":\"pong\"}\n");

  agent_->signal(SIGTERM);
  EXPECT_EQ(agent_->wait(), 0);
}

}  // namespace
}  // namespace qor::agent::testing
