// qorctl keys / qorctl account: the key catalog and the account state as the app's
// profile and key screens see them, on the same stored session and API settings. Both
// need a stored session. Access codes are never printed whole: support gets whether a
// key has one and its last group, which is enough to tell keys apart on the phone.
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>

#include "command_table.h"
#include "stored_session.h"
#include "core/access/access_binding.h"
#include "core/async/signal.h"

namespace qor::client::qorctl {
namespace {

using async::Task;

QJsonObject errorJson(const api::MeApiError& error) {
  QJsonObject out{{"kind", api::meApiErrorKind(error)}};
  std::visit(
      [&](const auto& e) {
        if constexpr (requires { e.reason; }) out.insert("reason", e.reason);
        if constexpr (requires { e.error; }) out.insert("error", e.error);
      },
      error);
  return out;
}

QJsonObject keyJson(const api::MeKey& key) {
  QJsonObject out{{"access_key_id", key.accessKeyId}, {"is_current", key.isCurrent},
                  {"plan", key.plan},                 {"status", key.status},
                  {"valid_until", isoOrNull(key.validUntil)}};
  if (key.boundDevice) {
    out.insert("bound_device", QJsonObject{{"platform", key.boundDevice->platform},
                                           {"is_current_device", key.boundDevice->isCurrentDevice}});
  }
  putCode(out, key.code);
  return out;
}

QJsonObject entryJson(const access::KeyCatalogEntry& entry) {
  QJsonObject out{{"access_key_id", entry.accessKeyId},
                  {"origin", access::keyOriginName(entry.origin)},
                  {"plan", entry.plan},
                  {"status", entry.status},
                  {"is_current", entry.isCurrent},
                  {"valid_until", isoOrNull(entry.validUntil)},
                  {"expired", entry.isExpired()}};
  if (entry.serverKey && entry.serverKey->boundDevice) {
    out.insert("bound_to_this_device", entry.serverKey->boundDevice->isCurrentDevice);
  }
  if (entry.localKey && entry.localKey->label) out.insert("label", *entry.localKey->label);
  putCode(out, entry.code);
  return out;
}

// Until the controller has left its loading state.
template <class Controller, class Loading>
Task<void> settled(Controller& controller) {
  while (std::holds_alternative<Loading>(controller.state())) {
    // A statement of its own: the compiler ends the awaiter's life too early when the
    // co_await sits in an if condition, and its resumption is then dropped.
    const bool alive = co_await async::nextSignal(&controller, &Controller::stateChanged);
    if (!alive) co_return;
  }
}

// How the account commands start: no argument, the stored
// session restored into `session` and its key's binding published. An exit code when
// the command cannot go on (its message already written).
// Signed out is a stop unless `signedOutToo`.
Task<std::optional<int>> openSession(CommandContext& ctx, QStringList args, app::AppRoot& root,
                                     std::optional<storage::PersistedSession>& session, bool signedOutToo = false) {
  if (!args.isEmpty()) co_return ctx.usageError(unexpectedArgument(args.front()));
  const bool read = co_await restoreStoredSession(ctx, root);
  if (!read) co_return kExitLocalFailure;
  session = root.sessionSnapshot().value();
  if (!session) {
    if (signedOutToo) co_return std::nullopt;
    ctx.err << "qorctl " << ctx.command.name << ": not signed in on this device (no stored session)\n";
    co_return kExitLocalFailure;
  }
  co_await bindStoredKey(root, *session);
  co_return std::nullopt;
}

Task<int> keys(CommandContext& ctx, QStringList args) {
  app::AppRoot root = commandRoot();
  std::optional<storage::PersistedSession> session;
  // Signed out, the keys this device remembers are still its catalog (a full sign-out
  // keeps them), as the home screen lists them.
  const std::optional<int> stop = co_await openSession(ctx, std::move(args), root, session, true);
  if (stop) co_return *stop;
  if (!session) ctx.err << "qorctl keys: not signed in; the list shows the keys this device remembers\n";
  auto& catalog = root.keyCatalog();
  co_await catalog.refresh();

  QJsonObject out{{"binding", bindingJson(root.accessBinding().value())}};
  const QList<access::KeyCatalogEntry>* entries = nullptr;
  std::optional<api::MeApiError> failure;
  if (const auto* loaded = std::get_if<access::KeyCatalogLoaded>(&catalog.state())) {
    out.insert("state", "loaded");
    entries = &loaded->entries;
  } else if (const auto* local = std::get_if<access::KeyCatalogLocalOnly>(&catalog.state())) {
    out.insert("state", "localOnly");
    out.insert("error", errorJson(local->error));
    entries = &local->entries;
    failure = local->error;
  }
  QJsonArray list;
  if (entries) {
    for (const auto& entry : *entries) list.append(entryJson(entry));
  }
  out.insert("entries", list);
  ctx.out.print(out);
  if (failure) {
    ctx.err << "qorctl keys: the server's key list could not be loaded (" << api::meApiErrorKind(*failure)
            << "); the list shows this device's keys\n";
    co_return kExitRpcError;
  }
  co_return kExitOk;
}

Task<int> account(CommandContext& ctx, QStringList args) {
  app::AppRoot root = commandRoot();
  std::optional<storage::PersistedSession> session;
  const std::optional<int> stop = co_await openSession(ctx, std::move(args), root, session);
  if (stop) co_return *stop;
  auto& profile = root.profileController();
  auto& linked = root.linkedKeysController();
  auto& sessions = root.sessionsController();
  co_await settled<account::ProfileController, account::ProfileLoading>(profile);
  co_await settled<account::LinkedKeysController, account::LinkedKeysLoading>(linked);
  co_await settled<account::SessionsController, account::SessionsLoading>(sessions);

  QStringList failed;
  QJsonObject profileOut{{"state", account::profileFetchStateName(profile.state())}};
  if (const auto* e = std::get_if<account::ProfileError>(&profile.state())) {
    profileOut.insert("error", errorJson(e->error));
    failed << "profile";
  }
  QJsonObject linkedOut;
  if (const auto* loaded = std::get_if<account::LinkedKeysLoaded>(&linked.state())) {
    QJsonArray list;
    for (const auto& key : loaded->keys) list.append(keyJson(key));
    linkedOut = {{"state", "loaded"}, {"keys", list}};
  } else if (const auto* e = std::get_if<account::LinkedKeysError>(&linked.state())) {
    linkedOut = {{"state", "error"}, {"error", errorJson(e->error)}};
    failed << "linked keys";
  }
  QJsonObject sessionsOut;
  if (const auto* loaded = std::get_if<account::SessionsLoaded>(&sessions.state())) {
    QJsonArray list;
    for (const auto& s : loaded->sessions) {
      list.append(QJsonObject{{"platform", s.platform},
                              {"name", s.name ? QJsonValue(*s.name) : QJsonValue()},
                              {"last_seen_at", isoOrNull(s.lastSeenAt)}});
    }
    sessionsOut = {{"state", "loaded"}, {"items", list}};
  } else if (const auto* e = std::get_if<account::SessionsError>(&sessions.state())) {
    sessionsOut = {{"state", "error"}, {"error", errorJson(e->error)}};
    failed << "sessions";
  }
  QJsonObject out{{"session", QJsonObject{{"token_plane", storage::tokenPlaneName(session->tokenPlane)},
                                          {"has_account", session->hasAccount()},
                                          {"has_account_token", session->hasAccountToken()},
                                          {"access_key_id", session->accessKeyId}}},
                  {"binding", bindingJson(root.accessBinding().value())},
                  {"profile", profileOut},
                  {"linked_keys", linkedOut},
                  {"sessions", sessionsOut}};
  ctx.out.print(out);
  if (!failed.isEmpty()) {
    ctx.err << "qorctl account: could not load " << failed.join(QStringLiteral(", ")) << '\n';
    co_return kExitRpcError;
  }
  co_return kExitOk;
}

const CommandRegistration kKeys{
    {"keys", "", "Prints the key catalog: this device's and the account's keys, merged and sorted.",
     "Signed out, it lists the keys this device remembers (exit 0). When the server's list\n"
     "cannot be loaded those keys are still printed (\"state\": \"localOnly\") and the exit\n"
     "code is 2.\n"
     "Codes are shown only by their last group. The service's address: --api-base-url, else\n"
     "QOR_API_BASE_URL.",
     keys, true}};
const CommandRegistration kAccount{
    {"account", "", "Prints the account state: the VPN profile check, linked keys and sessions.",
     "Needs a stored session. Each part carries its own state; when one could not be\n"
     "loaded the rest is still printed and the exit code is 2.",
     account, true}};

}  // namespace
}  // namespace qor::client::qorctl
