// What a diagnostics report is about, and the "error_kind" the service files it under.
#pragma once

#include <QtCore/QString>

#include <optional>

namespace qor::client {

enum class DiagnosticKind {
  connectFailed,       // connect time-outs, transport switch failures, automatic fall-back
  tunnelError,         // the engine failed to start or exited, a silent tunnel
  profileError,        // the profile could not be fetched
  agentIpcError,       // the agent is not running or refused to connect
  authError,           // the session was wiped, a sign-in failed
  plumeError,          // a user-interface framework error caught at top level
  unhandledZoneError,  // an uncaught asynchronous error
  manual,              // the switch trace
};

// "connect_failed", "tunnel_error", "profile_error", "other", "auth_error", "crash",
// "crash", "info". Agent trouble is filed as "other" (something went wrong) and the
// switch trace as "info" (nothing necessarily did).
QString diagnosticWireKind(DiagnosticKind kind);
// The kind's own name, e.g. "authError".
QString diagnosticKindName(DiagnosticKind kind);
// The kind of that name; nothing for an unknown one.
std::optional<DiagnosticKind> diagnosticKindFromName(const QString& name);

}  // namespace qor::client
