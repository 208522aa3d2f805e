#include "core/diagnostics/diagnostic_kind.h"

#include <array>
#include <utility>

namespace qor::client {
namespace {

struct KindRow {
  DiagnosticKind kind;
  const char* name;
  const char* wire;
};

constexpr std::array<KindRow, 8> kKinds = {{
    {DiagnosticKind::connectFailed, "connectFailed", "connect_failed"},
    {DiagnosticKind::tunnelError, "tunnelError", "tunnel_error"},
    {DiagnosticKind::profileError, "profileError", "profile_error"},
    {DiagnosticKind::agentIpcError, "agentIpcError", "other"},
    {DiagnosticKind::authError, "authError", "auth_error"},
    {DiagnosticKind::plumeError, "plumeError", "crash"},
    {DiagnosticKind::unhandledZoneError, "unhandledZoneError", "crash"},
    {DiagnosticKind::manual, "manual", "info"},
}};

const KindRow& row(DiagnosticKind kind) { return kKinds[static_cast<std::size_t>(kind)]; }

}  // namespace

QString diagnosticWireKind(DiagnosticKind kind) { return QString::fromLatin1(row(kind).wire); }

QString diagnosticKindName(DiagnosticKind kind) { return QString::fromLatin1(row(kind).name); }

std::optional<DiagnosticKind> diagnosticKindFromName(const QString& name) {
  for (const KindRow& r : kKinds) {
    if (name == QLatin1String(r.name)) return r.kind;
  }
  return std::nullopt;
}

}  // namespace qor::client
