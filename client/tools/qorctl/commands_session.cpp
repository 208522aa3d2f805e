// qorctl fingerprint / qorctl session: what support asks for when a sign-in or a refresh
// goes wrong. `session` never prints a secret: for each token only whether it is stored
// and how long it is.
#include <QtCore/QJsonObject>

#include "command_table.h"
#include "core/api/device_fingerprint.h"
#include "core/storage/session_store.h"

namespace qor::client::qorctl {
namespace {

using async::Task;

QJsonObject tokenInfo(const std::optional<QString>& token) {
  QJsonObject info{{"present", token.has_value() && !token->isEmpty()}};
  if (token) info.insert("length", static_cast<int>(token->size()));
  return info;
}

void putOptional(QJsonObject& object, const char* key, const std::optional<QString>& value) {
  object.insert(QLatin1String(key), value ? QJsonValue(*value) : QJsonValue());
}

Task<int> fingerprint(CommandContext& ctx, QStringList args) {
  if (!args.isEmpty()) co_return ctx.usageError(unexpectedArgument(args.front()));
  api::DeviceFingerprint device(storage::PreferencesStore::instance());
  const QString value = device.compute();
  ctx.out.print(QJsonObject{{"fingerprint", value}, {"stable", static_cast<bool>(device.computeForAuth())}});
  co_return kExitOk;
}

Task<int> session(CommandContext& ctx, QStringList args) {
  if (!args.isEmpty()) co_return ctx.usageError(unexpectedArgument(args.front()));
  storage::SessionStore store(std::make_shared<storage::FileSecureStorage>(storage::FileSecureStorage::defaultPath()),
                              storage::PreferencesStore::instance());
  auto loaded = co_await store.load();
  if (!loaded) {
    ctx.err << "cannot read the stored session: " << QString::fromStdString(loaded.error().to_string()) << '\n';
    co_return kExitLocalFailure;
  }
  if (!*loaded) {
    // Incomplete: still say which tokens are there, which is what support needs to know.
    QJsonObject out{{"signed_in", false}};
    auto token = co_await store.readToken();
    auto refresh = co_await store.readRefresh();
    out.insert("session_token", tokenInfo(token ? *token : std::nullopt));
    out.insert("refresh_token", tokenInfo(refresh ? *refresh : std::nullopt));
    ctx.out.print(out);
    co_return kExitOk;
  }
  const storage::PersistedSession& s = **loaded;
  QJsonObject out{{"signed_in", true},
                  {"session_token", tokenInfo(s.sessionToken)},
                  {"refresh_token", tokenInfo(s.refreshToken)},
                  {"account_token", tokenInfo(s.accountToken)},
                  {"account_refresh_token", tokenInfo(s.accountRefresh)},
                  {"token_plane", storage::tokenPlaneName(s.tokenPlane)},
                  {"access_key_id", s.accessKeyId},
                  {"device_id", s.deviceId}};
  putOptional(out, "telegram_user_id", s.telegramUserId);
  putOptional(out, "telegram_username", s.telegramUsername);
  putOptional(out, "user_id", s.userId);
  putOptional(out, "account_provider", s.accountProvider);
  putOptional(out, "account_email", s.accountEmail);
  putOptional(out, "account_picture", s.accountPicture);
  putOptional(out, "device_fingerprint", s.deviceFingerprint);
  ctx.out.print(out);
  co_return kExitOk;
}

const CommandRegistration kFingerprint{{"fingerprint", "", "Prints this device's fingerprint.",
                                        "\"stable\" is false when no machine id could be read: the value then\n"
                                        "lasts only as long as this process, and sign-in refuses it.",
                                        fingerprint}};
const CommandRegistration kSession{
    {"session", "", "Prints the stored session: which tokens are there, never their values.", "", session}};

}  // namespace
}  // namespace qor::client::qorctl
