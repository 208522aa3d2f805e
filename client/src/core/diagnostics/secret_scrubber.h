// Takes secrets out of text that leaves the machine in a diagnostics report: bearer
// tokens with their header, key-value pairs of tokens, secrets and passwords, JSON Web
// Tokens and other three-part tokens, access-key codes and any long opaque token. Each
// match becomes "[REDACTED]".
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace qor::client {

inline constexpr char kRedacted[] = "[REDACTED]";

QString scrubSecrets(const QString& text);
QStringList scrubLines(const QStringList& lines);

// Replaces each of the given secret values (the stored tokens) wherever it appears,
// whatever surrounds it; values shorter than 8 characters are left alone, as they
// would match ordinary words.
QString scrubKnownSecrets(const QString& text, const QStringList& secrets);

}  // namespace qor::client
