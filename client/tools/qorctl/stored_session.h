// How the commands that work on this device's sign-in start, and how they show the
// current key's binding: one way for all of them, as the app does at start-up.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>

#include <optional>

#include "command_table.h"
#include "core/access/access_binding.h"
#include "core/async/task.h"
#include "app/root/app_root.h"

namespace qor::client::qorctl {

// The app's composition root as a command builds it: no window, the process's own
// preferences and sleeper, the service's address as the command line or environment set it.
app::AppRoot commandRoot();

// Reads the stored session and makes it the root's restored session (none when signed
// out). False, after saying why on standard error, when it cannot be read.
async::Task<bool> restoreStoredSession(CommandContext& ctx, app::AppRoot& root);

// Publishes the binding of the session's key: the service's word, else what this device
// last knew; when neither is known the binding stays as it is.
async::Task<void> bindStoredKey(app::AppRoot& root, const storage::PersistedSession& session);

// An instant as ISO 8601 in UTC, or null.
QJsonValue isoOrNull(const std::optional<QDateTime>& at);

// An access code as output shows it: whether there is one, and only its last group.
void putCode(QJsonObject& out, const std::optional<QString>& code);

// The binding as every command prints it.
QJsonObject bindingJson(const access::AccessBinding& binding);

}  // namespace qor::client::qorctl
