#include "stored_session.h"

#include "core/api/me_api.h"

namespace qor::client::qorctl {

app::AppRoot commandRoot() {
  app::AppRootOptions options;
  options.preferences = storage::PreferencesStore::instance();
  options.sleeper = health::realSleeper();
  return app::AppRoot(std::move(options));
}

async::Task<bool> restoreStoredSession(CommandContext& ctx, app::AppRoot& root) {
  auto loaded = co_await root.sessionStore().load();
  if (!loaded) {
    ctx.err << "qorctl " << ctx.command.name
            << ": cannot read the stored session: " << QString::fromStdString(loaded.error().to_string()) << '\n';
    co_return false;
  }
  root.setRestoredSession(*loaded);
  co_return true;
}

async::Task<void> bindStoredKey(app::AppRoot& root, const storage::PersistedSession& session) {
  auto key = co_await root.meApi()->getAccessKey();
  if (auto* current = std::get_if<api::MeAccessKey>(&key)) {
    root.accessBinding().set(access::accessBindingFromKey(*current));
    co_return;
  }
  auto known = access::lastKnownBinding(root.activatedKeys()->find(session.accessKeyId), session);
  if (known) root.accessBinding().set(*known);
}

QJsonValue isoOrNull(const std::optional<QDateTime>& at) {
  return at ? QJsonValue(at->toUTC().toString(Qt::ISODate)) : QJsonValue();
}

void putCode(QJsonObject& out, const std::optional<QString>& code) {
  const bool has = code && !code->isEmpty();
  out.insert("has_code", has);
  if (has) out.insert("code_suffix", code->section(QLatin1Char('-'), -1));
}

QJsonObject bindingJson(const access::AccessBinding& binding) {
  QJsonObject out{{"status", access::accessBindingStatusName(binding.status)},
                  {"home", access::homeAccessStateName(access::homeAccessStateFor(binding.status))},
                  {"plan", binding.plan ? QJsonValue(*binding.plan) : QJsonValue()},
                  {"valid_until", isoOrNull(binding.validUntil)}};
  putCode(out, binding.code);
  return out;
}

}  // namespace qor::client::qorctl
