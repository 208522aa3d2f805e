// qorctl signout / qorctl validate: the session controller and the session validator on
// the user's own stored session and the app's API setting (QOR_API_BASE_URL or
// --api-base-url), for support and tests. Neither prints a token or an access code.
#include <QtCore/QJsonObject>

#include "command_table.h"
#include "stored_session.h"
#include "core/session/session_validator.h"

namespace qor::client::qorctl {
namespace {

using async::Task;

Task<QJsonObject> storedState(app::AppRoot& root) {
  auto after = co_await root.sessionStore().load();
  QJsonObject out{{"signed_in", after && after->has_value()}};
  if (after && after->has_value()) {
    out.insert("token_plane", storage::tokenPlaneName((*after)->tokenPlane));
    out.insert("has_account", (*after)->hasAccount() || (*after)->hasAccountToken());
  }
  co_return out;
}

Task<int> signout(CommandContext& ctx, QStringList args) {
  session::SignOutOptions options;
  for (const QString& arg : args) {
    if (arg != QStringLiteral("--account-only")) co_return ctx.usageError(unexpectedArgument(arg));
    options.authOnly = true;
  }
  app::AppRoot root = commandRoot();
  const bool read = co_await restoreStoredSession(ctx, root);
  if (!read) co_return kExitLocalFailure;
  if (!root.sessionSnapshot().value()) {
    ctx.err << "not signed in: there is no stored session to sign out\n";
    ctx.out.print(QJsonObject{{"signed_in", false}, {"signed_out", false}});
    co_return kExitOk;
  }
  Status done = co_await root.sessionController().signOut(options);
  if (!done) {
    ctx.err << "sign-out failed: " << QString::fromStdString(done.error().to_string()) << '\n';
    co_return kExitLocalFailure;
  }
  QJsonObject out = co_await storedState(root);
  out.insert("signed_out", options.authOnly ? QStringLiteral("account") : QStringLiteral("device"));
  ctx.out.print(out);
  co_return kExitOk;
}

Task<int> validate(CommandContext& ctx, QStringList args) {
  if (!args.isEmpty()) co_return ctx.usageError(unexpectedArgument(args.front()));
  app::AppRoot root = commandRoot();
  const bool read = co_await restoreStoredSession(ctx, root);
  if (!read) co_return kExitLocalFailure;
  const std::optional<storage::PersistedSession> stored = root.sessionSnapshot().value();
  if (!stored) ctx.err << "not signed in: there is no stored session to validate\n";

  session::SessionValidator validator(stored, root.meApi(), root.activatedKeys(), root.accessBinding(),
                                      root.sessionController());
  auto outcome = co_await validator.validate();
  if (!outcome) {
    ctx.err << "validation failed: " << QString::fromStdString(outcome.error().to_string()) << '\n';
    co_return kExitRpcError;
  }
  QJsonObject out = co_await storedState(root);
  out.insert("outcome", session::sessionValidationOutcomeName(*outcome));
  out.insert("binding", bindingJson(root.accessBinding().value()));
  const auto notice = session::validationNotice(*outcome);
  out.insert("notice", notice ? QJsonValue(*notice) : QJsonValue());
  ctx.out.print(out);
  co_return kExitOk;
}

const CommandRegistration kSignout{
    {"signout", "[--account-only]", "Signs this device out, as the app's sign-out does.",
     "Without options: ends the session at the service (when it answers) and wipes the stored\n"
     "session. --account-only: signs the account out and keeps the device's key, where the\n"
     "service allows it. Prints what is stored afterwards. Signed out already: says so, exit 0.",
     signout, true}};
const CommandRegistration kValidate{
    {"validate", "", "Checks the stored session with the service, as the app does after it starts.",
     "\"outcome\" is ok, noSession, unauthorized, gone (both signed out) or transient (the\n"
     "service could not be asked; \"binding\" then shows the key's last known state).\n"
     "Exit 0 for every outcome; 2 when the service's answer could not be used.",
     validate, true}};

}  // namespace
}  // namespace qor::client::qorctl
