#include "stored_session.h"

#include "core/api/me_api.h"

namespace qor::client::qorctl {

async::Task<bool> restoreStoredSession(CommandContext& ctx, providers::Providers& providers) {
  auto loaded = co_await providers.sessionStoreProvider()->load();
  if (!loaded) {
    ctx.err << "qorctl " << ctx.command.name
            << ": cannot read the stored session: " << QString::fromStdString(loaded.error().to_string()) << '\n';
    co_return false;
  }
  providers.setRestoredSession(*loaded);
  co_return true;
}

async::Task<void> bindStoredKey(providers::Providers& providers, const storage::PersistedSession& session) {
  auto key = co_await providers.meApiProvider()->getAccessKey();
  if (auto* current = std::get_if<api::MeAccessKey>(&key)) {
    providers.accessBindingProvider().set(access::accessBindingFromKey(*current));
    co_return;
  }
  auto known = access::lastKnownBinding(providers.activatedKeysStoreProvider()->find(session.accessKeyId), session);
  if (known) providers.accessBindingProvider().set(*known);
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
