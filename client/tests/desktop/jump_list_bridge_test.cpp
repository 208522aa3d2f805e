/*
 * Checks that the jump-list command bridge acts only on the disconnect command and that it does
 * nothing before init. It also checks that the bridge logs each command and its outcome on the
 * jumplist channel. Each case builds a fresh fake VPN, bridge and log, runs one command to
 * completion through async::waitFor, then compares the VPN calls recorded in the event list and
 * the logged lines.
 */
#include <gtest/gtest.h>

#include "core/async/task.h"
#include "desktop/jump_list_bridge.h"
#include "desktop_fakes.h"

namespace qor::desktop {
namespace {
using testing::EventLog;
using testing::FakeVpn;

// Keeps only jumplist-channel entries, each as its level name plus message: an info entry "cmd
// disconnect" becomes "INFO cmd disconnect". trimmed() removes any spaces around the level name.
QStringList jumplistLines(const client::NetworkLog& log) {
  QStringList out;
  for (const auto& e : log.entries())
    if (e.channel == "jumplist") out << paddedLevelName(e.level).trimmed() + " " + e.message;
  return out;
}

TEST(JumpListBridge, HandlesDisconnectAndOnlyWarnsOnAnythingElse) {
  struct Row {
    QString method;
    vpn::VpnState endsIn;
    QStringList calls;
    QStringList lines;
  };
  // The second row makes the fake's disconnect end in an error, so the bridge is expected to log
  // an error line with the message. An empty method still logs "cmd " with a trailing space and
  // then a warning. Only disconnect reaches the VPN.
  const std::vector<Row> rows{
      {"disconnect", vpn::VpnIdle{}, {"vpn.disconnect", "vpn.disconnected"},
       {"INFO cmd disconnect", "INFO disconnect ok"}},
      {"disconnect", vpn::VpnError{vpn::VpnErrorKind::profileFetch, "агент не отвечает"}, {"vpn.disconnect", "vpn.disconnected"},
       {"INFO cmd disconnect", "ERROR disconnect failed: агент не отвечает"}},
      {"connect", vpn::VpnIdle{}, {}, {"INFO cmd connect", "WARN unknown cmd: connect"}},
      {"", vpn::VpnIdle{}, {}, {"INFO cmd ", "WARN unknown cmd: "}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.method.toStdString());
    EventLog events;
    FakeVpn vpn(events);
    vpn.disconnectEndsIn = row.endsIn;
    client::NetworkLog log;
    JumpListBridge bridge(vpn, &log);
    bridge.init();
    async::waitFor(bridge.handle(row.method));
    EXPECT_EQ(events.events, row.calls);
    EXPECT_EQ(jumplistLines(log), row.lines);
  }
}

TEST(JumpListBridge, IgnoresCallsBeforeInit) {
  EventLog events;
  FakeVpn vpn(events);
  client::NetworkLog log;
  JumpListBridge bridge(vpn, &log);
  // deliver is called without init, and the test expects no VPN call at all.
  bridge.deliver(QStringLiteral("disconnect"));
  EXPECT_TRUE(events.events.isEmpty());
  EXPECT_EQ(kDesktopCommandChannel, "qor/desktop_command");
}

}  // namespace
}  // namespace qor::desktop
