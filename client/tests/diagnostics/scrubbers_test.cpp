// What the client takes out of text before it leaves the machine: secrets, and the
// user's home folders and name.
#include <gtest/gtest.h>

#include "core/diagnostics/diagnostic_kind.h"
#include "core/diagnostics/path_scrubber.h"
#include "core/diagnostics/secret_scrubber.h"

namespace qor::client {
namespace {

TEST(ScrubSecrets, ReplacesEachKindOfSecretAndLeavesOrdinaryTextAlone) {
  struct Case {
    const char* in;
    const char* out;
  };
  // In these cases an Authorization header loses its scheme and token but keeps the URL before it.
  // A seven-character bearer value and a bare token=abc stay. A quoted value is taken with its
  // quotes, while the ! after s3cr3t stays. Three dot-joined segments, a redeem key in either case
  // and 40 hex digits are taken, while 39 hex digits and a version, host and status line stay.
  const Case cases[] = {
      {"→ GET https://api.qor-vpn.com/me/keys Authorization: Bearer abcdefgh", "→ GET https://api.qor-vpn.com/me/keys [REDACTED]"},
      {"authorization=bearer abc.def-ghi_jk~", "[REDACTED]"},
      {"bearer 1234567", "bearer 1234567"},  // seven characters are not a token
      {"refresh_token: 'r-abc123' next", "[REDACTED] next"},
      {"access-token=abcdef password: hunter22 secret=s3cr3t!", "[REDACTED] [REDACTED] [REDACTED]!"},
      {"token=abc", "token=abc"},
      {"jwt eyJhbGci.eyJzdWIi.SflKxwRJ end", "jwt [REDACTED] end"},
      {"session abcdefgh.ijklmnop.qrstuvwx", "session [REDACTED]"},
      {"redeem qor-abcd-efgh-ijkl failed", "redeem [REDACTED] failed"},
      {"redeem QOR-ABCD-EFGH-IJKL failed", "redeem [REDACTED] failed"},
      {"clash 0123456789abcdef0123456789abcdef01234567 up", "clash [REDACTED] up"},
      {"id 0123456789abcdef0123456789abcdef0123456", "id 0123456789abcdef0123456789abcdef0123456"},
      {"client 0.1.65 on api.qor-vpn.com: 503 (12 ms)", "client 0.1.65 on api.qor-vpn.com: 503 (12 ms)"},
  };
  // Each failure prints the input that caused it.
  for (const Case& c : cases) EXPECT_EQ(scrubSecrets(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
  // scrubLines scrubs line by line, keeping the count and order of the lines.
  EXPECT_EQ(scrubLines({QStringLiteral("a"), QStringLiteral("Bearer abcdefghij")}),
            (QStringList{QStringLiteral("a"), QStringLiteral("[REDACTED]")}));
}

TEST(ScrubKnownSecrets, ReplacesTheStoredTokensWhateverTheirShapeButNotShortOnes) {
  // The long token is replaced at each of its places, even inside parentheses; abc is too short to
  // be replaced, and the empty entry changes nothing.
  const QStringList stored = {QStringLiteral("st_564c2ee07ba78788"), QStringLiteral("abc"), QString()};
  EXPECT_EQ(scrubKnownSecrets(QStringLiteral("session st_564c2ee07ba78788 (st_564c2ee07ba78788) abc"), stored),
            QStringLiteral("session [REDACTED] ([REDACTED]) abc"));
}

TEST(ScrubPaths, HidesHomeFoldersAndTheUserName) {
  PathScrubContext context;
  // The home list mixes a user folder, a short root home, a folder nested inside the first and an
  // empty entry.
  context.homeFolders = {QStringLiteral("C:\\Users\\alice.smith"), QStringLiteral("/root"),
                         QStringLiteral("C:\\Users\\alice.smith\\AppData\\Local"), QString()};
  context.userName = QStringLiteral("alice.smith");
  struct Case {
    const char* in;
    const char* out;
  };
  // In these cases the nested log path becomes ~ plus the rest below the user folder. The user
  // name as a whole path segment elsewhere becomes <user>, but not when it sits inside a longer
  // segment. Any user's folder under Users, in any letter case, and under /home becomes ~. /root
  // and the name in plain text stay.
  const Case cases[] = {
      {"log C:\\Users\\alice.smith\\AppData\\Local\\QOR\\logs", "log ~\\AppData\\Local\\QOR\\logs"},
      {"D:\\data\\alice.smith\\x and /srv/alice.smith", "D:\\data\\<user>\\x and /srv/<user>"},
      {"/srv/alice.smithy stays", "/srv/alice.smithy stays"},
      {"c:\\USERS\\bob\\file", "~\\file"},
      {"/home/bob/.local/state/qor and /Users/carol/x", "~/.local/state/qor and ~/x"},
      {"/root/x", "/root/x"},  // too short to be told apart from ordinary text
      {"alice.smith said hello", "alice.smith said hello"},
  };
  for (const Case& c : cases) EXPECT_EQ(scrubPaths(QString::fromUtf8(c.in), context), QString::fromUtf8(c.out)) << c.in;

  PathScrubContext shortName;
  shortName.userName = QStringLiteral("bob");
  // A three-letter name is not taken out of a path that lies outside the home folders.
  EXPECT_EQ(scrubPaths(QStringLiteral("/data/bob/x"), shortName), QStringLiteral("/data/bob/x"));
}

TEST(DiagnosticKind, WireValuesFollowTheKindsAndNamesRoundTrip) {
  const std::pair<DiagnosticKind, const char*> rows[] = {
      {DiagnosticKind::connectFailed, "connect_failed"}, {DiagnosticKind::tunnelError, "tunnel_error"},
      {DiagnosticKind::profileError, "profile_error"},   {DiagnosticKind::agentIpcError, "other"},
      {DiagnosticKind::authError, "auth_error"},         {DiagnosticKind::plumeError, "crash"},
      {DiagnosticKind::unhandledZoneError, "crash"},     {DiagnosticKind::manual, "info"},
  };
  // Several kinds share one wire value, so only the name, not the wire value, has to lead back to
  // the kind.
  for (const auto& [kind, wire] : rows) {
    EXPECT_EQ(diagnosticWireKind(kind), QLatin1String(wire));
    EXPECT_EQ(diagnosticKindFromName(diagnosticKindName(kind)), kind);
  }
  // auth_error is a wire value, not a kind name, so it names no kind.
  EXPECT_EQ(diagnosticKindFromName(QStringLiteral("auth_error")), std::nullopt);
}

}  // namespace
}  // namespace qor::client
