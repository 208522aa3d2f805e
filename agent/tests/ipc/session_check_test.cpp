// The session check with the sessions of a Windows machine, through the recording fake:
// several sessions, no console, an unreadable client session.
#include <gtest/gtest.h>

#include "../auth/recording_sessions.h"
#include "ipc/connection.h"

namespace qor::agent::ipc {
namespace {

struct Case {
  const char* name;
  std::optional<auth::SessionId> console;
  auth::SessionId client;
  std::optional<std::string> peer_error;
  std::optional<std::string> refusal;  // nullopt: admitted
};

TEST(SessionCheck, AdmitsOnlyTheConsoleSessionAndSaysWhyOthersAreRefused) {
  const Case cases[] = {
      {"console client", 1, 1, std::nullopt, std::nullopt},
      {"other session", 1, 2, std::nullopt, "client session 2 != active console session 1"},
      {"services session", 3, 0, std::nullopt, "client session 0 != active console session 3"},
      {"nobody at the console", std::nullopt, 1, std::nullopt,
       "no active console session — refusing connection"},
      {"unreadable client", 1, 1, "GetNamedPipeClientSessionId failed: error 0x00000006",
       "GetNamedPipeClientSessionId failed: error 0x00000006"},
  };
  for (const auto& c : cases) {
    auth::testing::RecordingSessions sessions;
    sessions.console = c.console;
    sessions.peer_error = c.peer_error;
    auth::PeerIdentity peer;
    peer.uid = c.client;
    const auto result = check_session(sessions, peer);
    if (!c.refusal) {
      ASSERT_TRUE(result.ok()) << c.name;
      EXPECT_EQ(*result, *c.console) << c.name;
    } else {
      ASSERT_FALSE(result.ok()) << c.name;
      EXPECT_EQ(result.error().to_string(), *c.refusal) << c.name;
    }
  }
}

}  // namespace
}  // namespace qor::agent::ipc
