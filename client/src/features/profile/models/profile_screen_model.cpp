/*
 * Turns one ProfileInputs snapshot into the properties and row lists the profile screen binds to.
 * setInputs stores the snapshot and its time, rebuilds the session, server-key and local-key
 * lists, then emits changed. Every other property is computed from inputs_ each time it is read,
 * and most cards are gated on body(). Taps go to the matching ProfileActions callback, and a
 * callback left empty turns the tap into a no-op.
 */
#include "profile_screen_model.h"

#include <QtCore/QUrl>

#include "features/access/logic/key_terms.h"
#include "features/profile/logic/profile_texts.h"

namespace qor::profile {

namespace {

using access::AccessBindingStatus;

// Known providers get a display name, and any other value is passed through unchanged.
QString providerName(const QString& provider) {
  if (provider == QLatin1String("google")) return QStringLiteral("Google");
  if (provider == QLatin1String("apple")) return QStringLiteral("Apple");
  return provider;
}

// Returns an icon name for the platform string. Unknown or empty platforms get "devices".
QString platformIcon(const QString& platform) {
  if (platform == QLatin1String("ios")) return QStringLiteral("phone_iphone");
  if (platform == QLatin1String("macos")) return QStringLiteral("laptop_mac");
  if (platform == QLatin1String("android")) return QStringLiteral("android");
  if (platform == QLatin1String("windows")) return QStringLiteral("desktop_windows");
  return QStringLiteral("devices");
}

// When there is no kind, it is compared as an empty string, so it falls through to the generic
// "vpn_key" icon.
QString linkKindIcon(const std::optional<QString>& kind) {
  const QString k = kind.value_or(QString());
  if (k == QLatin1String("auto_purchase")) return QStringLiteral("shopping_bag");
  if (k == QLatin1String("gift_received")) return QStringLiteral("card_giftcard");
  if (k == QLatin1String("manual_add")) return QStringLiteral("add");
  if (k == QLatin1String("activated")) return QStringLiteral("verified");
  return QStringLiteral("vpn_key");
}

// The colour role a status word is shown in: green for active or current, amber for
// checking, inactive or expired, red for revoked, grey for unknown or unbound.
QString pillTone(const QString& pill) {
  // This matches the exact words keyStatusPill returns. Rewording a pill there sends it to "idle"
  // here, and "—" already lands there.
  if (pill == QLatin1String("Текущий") || pill == QLatin1String("Активен")) return QStringLiteral("accent");
  if (pill == QLatin1String("Истёк")) return QStringLiteral("warning");
  if (pill == QLatin1String("Отозван")) return QStringLiteral("error");
  return QStringLiteral("idle");
}

// Builds a line such as "iOS · это устройство · был 5м назад". The platform label stands in when
// the name is absent or empty. When deviceLastSeen returns empty (never seen, or 30 days or more),
// the last part and its separator are left out.
QString deviceLine(const api::MeKeyBoundDevice& device, const QDateTime& now) {
  QString line = device.name && !device.name->isEmpty() ? *device.name : platformLabel(device.platform);
  if (device.isCurrentDevice) line += QStringLiteral(" · это устройство");
  const QString seen = deviceLastSeen(device.lastSeenAt, now);
  if (!seen.isEmpty()) line += QStringLiteral(" · ") + seen;
  return line;
}

// Returns a pointer into the catalog state held by the model. It stays valid only until inputs_ is
// replaced. States other than loaded and local-only give null, and so produce no key rows.
const QList<access::KeyCatalogEntry>* catalogEntries(const access::KeyCatalogState& state) {
  if (const auto* loaded = std::get_if<access::KeyCatalogLoaded>(&state)) return &loaded->entries;
  if (const auto* local = std::get_if<access::KeyCatalogLocalOnly>(&state)) return &local->entries;
  return nullptr;
}

}  // namespace

// These role names must match the keys of the row maps that rebuildLists builds for each list.
ProfileScreenModel::ProfileScreenModel(ProfileActions actions, QObject* parent)
    : QObject(parent),
      actions_(std::move(actions)),
      sessions_({"title", "subtitle", "icon"}),
      serverKeys_({"keyId", "icon", "title", "code", "subtitle", "device", "deviceIcon", "activator", "pill", "pillTone"}),
      localKeys_({"keyId", "title", "code"}) {}

// The lists are rebuilt before changed is emitted, because keysState, keysError and keysStale read
// the list row counts. Emitting first would let QML read the previous snapshot's counts.
void ProfileScreenModel::setInputs(ProfileInputs inputs, const QDateTime& now) {
  inputs_ = std::move(inputs);
  now_ = now;
  rebuildLists();
  Q_EMIT changed();
}

// Any profile state other than the three checked here, including the default ProfileLoading, reads
// as "loading".
QString ProfileScreenModel::body() const {
  if (std::holds_alternative<account::ProfileError>(inputs_.profile)) return QStringLiteral("error");
  if (std::holds_alternative<account::ProfileTgOnly>(inputs_.profile)) return QStringLiteral("tgOnly");
  if (std::holds_alternative<account::ProfileLoaded>(inputs_.profile)) return QStringLiteral("loaded");
  return QStringLiteral("loading");
}

// Both errorTitle and errorText call profileErrorView on the same error. Each is empty unless the
// profile read failed.
QString ProfileScreenModel::errorTitle() const {
  const auto* error = std::get_if<account::ProfileError>(&inputs_.profile);
  return error ? profileErrorView(error->error).title : QString();
}

QString ProfileScreenModel::errorText() const {
  const auto* error = std::get_if<account::ProfileError>(&inputs_.profile);
  return error ? profileErrorView(error->error).text : QString();
}

// Only Google and Apple accounts show the identity card. The getters below dereference
// accountProvider only after this check passes.
bool ProfileScreenModel::showIdentity() const {
  if (!inputs_.session || !inputs_.session->accountProvider) return false;
  const QString& provider = *inputs_.session->accountProvider;
  return provider == QLatin1String("google") || provider == QLatin1String("apple");
}

// Only a picture address that parses as an https URL is passed on. For example, an http address or
// an unparsable string gives no avatar.
QString ProfileScreenModel::avatarUrl() const {
  if (!showIdentity() || !inputs_.session->accountPicture) return {};
  const QUrl url(*inputs_.session->accountPicture);
  return url.isValid() && url.scheme() == QLatin1String("https") ? url.toString() : QString();
}

// showIdentity admits just "google" and "apple", so anything that is not Google here is Apple.
QString ProfileScreenModel::avatarLetter() const {
  if (!showIdentity()) return {};
  return *inputs_.session->accountProvider == QLatin1String("google") ? QStringLiteral("G") : QStringLiteral("A");
}

// Shows the account email, or the provider name (for example "Google") when the email is absent or
// empty.
QString ProfileScreenModel::identityName() const {
  if (!showIdentity()) return {};
  const auto& email = inputs_.session->accountEmail;
  return email && !email->isEmpty() ? *email : providerName(*inputs_.session->accountProvider);
}

QString ProfileScreenModel::identitySubtitle() const {
  return showIdentity() ? QStringLiteral("Вход через %1").arg(providerName(*inputs_.session->accountProvider))
                        : QString();
}

// The warning needs a loaded profile and a stored session without an account. With no session it
// stays hidden.
bool ProfileScreenModel::showNonTgWarning() const {
  return body() == QLatin1String("loaded") && inputs_.session && !inputs_.session->hasAccount();
}

// telegramTitle dereferences telegramUserId only after this check passes.
bool ProfileScreenModel::showTelegramCard() const {
  const QString b = body();
  return (b == QLatin1String("loaded") || b == QLatin1String("tgOnly")) && inputs_.session &&
         inputs_.session->hasTelegram();
}

QString ProfileScreenModel::telegramTitle() const {
  if (!showTelegramCard()) return {};
  return telegramCardTitle(inputs_.session->telegramUsername.value_or(QString()), *inputs_.session->telegramUserId);
}

// Until the linked keys load, the subtitle gets nullopt. Once loaded, it gets the list size, for
// example 3 for three keys.
QString ProfileScreenModel::telegramSubtitle() const {
  if (!showTelegramCard()) return {};
  const auto* loaded = std::get_if<account::LinkedKeysLoaded>(&inputs_.linkedKeys);
  return telegramCardSubtitle(loaded ? std::optional<qint64>(loaded->keys.size()) : std::nullopt);
}

QString ProfileScreenModel::summaryChip() const { return bindingStatusChip(inputs_.binding.status); }

// Validating, inactive and expired all leave the switch and get "warning", as does any value
// outside the enum.
QString ProfileScreenModel::summaryTone() const {
  switch (inputs_.binding.status) {
    case AccessBindingStatus::active: return QStringLiteral("accent");
    case AccessBindingStatus::revoked: return QStringLiteral("error");
    case AccessBindingStatus::unbound: return QStringLiteral("idle");
    case AccessBindingStatus::validating:
    case AccessBindingStatus::inactive:
    case AccessBindingStatus::expired: break;
  }
  return QStringLiteral("warning");
}

QString ProfileScreenModel::summaryPlan() const { return profile::summaryPlan(inputs_.binding.plan); }
QString ProfileScreenModel::termLabel() const { return termRowLabel(inputs_.binding.status); }
QString ProfileScreenModel::termDate() const { return validUntilDate(inputs_.binding.validUntil); }

// An empty loaded list reads as "empty", not "list", so the screen can show its empty text.
QString ProfileScreenModel::sessionsState() const {
  if (std::holds_alternative<account::SessionsError>(inputs_.sessions)) return QStringLiteral("error");
  if (const auto* loaded = std::get_if<account::SessionsLoaded>(&inputs_.sessions)) {
    return loaded->sessions.isEmpty() ? QStringLiteral("empty") : QStringLiteral("list");
  }
  return QStringLiteral("loading");
}

QString ProfileScreenModel::sessionsError() const {
  const auto* error = std::get_if<account::SessionsError>(&inputs_.sessions);
  return error ? sessionsErrorText(error->error) : QString();
}

// Row counts come from rebuildLists. A local-only catalog with no rows means the server list
// failed and nothing is shown, so it reads as "error". A loaded catalog with no rows reads as
// "empty". Any other non-loading state also reads as "empty".
QString ProfileScreenModel::keysState() const {
  if (std::holds_alternative<access::KeyCatalogLoading>(inputs_.catalog)) return QStringLiteral("loading");
  if (serverKeys_.count() > 0 || localKeys_.count() > 0) return QStringLiteral("list");
  return std::holds_alternative<access::KeyCatalogLocalOnly>(inputs_.catalog) ? QStringLiteral("error")
                                                                              : QStringLiteral("empty");
}

// The error text is shown only when nothing is listed. A failed server read that still has rows is
// reported by keysStale instead.
QString ProfileScreenModel::keysError() const {
  const auto* local = std::get_if<access::KeyCatalogLocalOnly>(&inputs_.catalog);
  return local && keysState() == QLatin1String("error") ? linkedKeysErrorText(local->error) : QString();
}

// True when rows are shown from a local-only catalog, that is, the server list could not be
// refreshed.
bool ProfileScreenModel::keysStale() const {
  return keysState() == QLatin1String("list") && std::holds_alternative<access::KeyCatalogLocalOnly>(inputs_.catalog);
}

// The danger zone needs a loaded or Telegram-only profile and a stored, non-empty user id.
bool ProfileScreenModel::showDangerZone() const {
  const QString b = body();
  return (b == QLatin1String("loaded") || b == QLatin1String("tgOnly")) && inputs_.session &&
         inputs_.session->userId && !inputs_.session->userId->isEmpty();
}

void ProfileScreenModel::rebuildLists() {
  QList<QVariantMap> sessionRows;
  // Session rows exist only while sessions are loaded. Loading and error states clear the list.
  if (const auto* loaded = std::get_if<account::SessionsLoaded>(&inputs_.sessions)) {
    for (const api::UserSession& s : loaded->sessions) {
      sessionRows.append({{QStringLiteral("title"), sessionTitle(s.name.value_or(QString()), s.platform)},
                          {QStringLiteral("subtitle"), sessionSubtitle(s.platform, s.lastSeenAt, now_)},
                          {QStringLiteral("icon"), platformIcon(s.platform)}});
    }
  }
  sessions_.setRows(std::move(sessionRows));

  QList<QVariantMap> server;
  QList<QVariantMap> local;
  if (const auto* entries = catalogEntries(inputs_.catalog)) {
    for (const access::KeyCatalogEntry& entry : *entries) {
      // An entry with a server key becomes a server tile. Without one, only local-only and session
      // origins become local tiles, and entries of any other origin are dropped.
      if (entry.serverKey) {
        const api::MeKey& key = *entry.serverKey;
        // The pill is computed once so that its tone is derived from the same text.
        const QString pill = keyStatusPill(key.isCurrent, key.status);
        server.append(
            {{QStringLiteral("keyId"), key.accessKeyId},
             {QStringLiteral("icon"), linkKindIcon(key.linkKind)},
             {QStringLiteral("title"), keyTileTitle(key.code, key.accessKeyId)},
             {QStringLiteral("code"), key.code.value_or(QString())},
             {QStringLiteral("subtitle"),
              sheets::planLabel(key.plan) + QStringLiteral(" · ") + linkedKeyTerm(key.validUntil, key.status, now_)},
             {QStringLiteral("device"), key.boundDevice ? deviceLine(*key.boundDevice, now_) : QString()},
             {QStringLiteral("deviceIcon"), key.boundDevice ? platformIcon(key.boundDevice->platform) : QString()},
             {QStringLiteral("activator"),
              key.activator ? activatorText(key.activator->username.value_or(QString()),
                                            key.activator->firstName.value_or(QString()),
                                            key.activator->telegramUserId)
                            : QString()},
             {QStringLiteral("pill"), pill},
             {QStringLiteral("pillTone"), pillTone(pill)}});
      } else if (entry.origin == access::KeyOrigin::localOnly || entry.origin == access::KeyOrigin::session) {
        local.append({{QStringLiteral("keyId"), entry.accessKeyId},
                      {QStringLiteral("title"), keyTileTitle(entry.code, entry.accessKeyId)},
                      {QStringLiteral("code"), entry.code.value_or(QString())}});
      }
    }
  }
  serverKeys_.setRows(std::move(server));
  localKeys_.setRows(std::move(local));
}

// Each of these taps goes through call, which does nothing when that action was not provided.
void ProfileScreenModel::viewShown() { call(actions_.shown); }
void ProfileScreenModel::signOutAccount() { call(actions_.signOutAccount); }
void ProfileScreenModel::quitApp() { call(actions_.quitApp); }
void ProfileScreenModel::retryProfile() { call(actions_.refreshProfile); }
void ProfileScreenModel::refreshSessions() { call(actions_.refreshSessions); }
void ProfileScreenModel::refreshCatalog() { call(actions_.refreshCatalog); }
void ProfileScreenModel::refreshLinkedKeys() { call(actions_.refreshLinkedKeys); }
void ProfileScreenModel::buy() { call(actions_.buy); }
void ProfileScreenModel::openBotKeys() { call(actions_.openBotKeys); }
void ProfileScreenModel::deleteAccount() { call(actions_.deleteAccount); }

// An empty code or a missing copy action makes the tap do nothing.
void ProfileScreenModel::copyCode(const QString& code) {
  if (!code.isEmpty() && actions_.copy) actions_.copy(code, QStringLiteral("Код скопирован"));
}

// Copies only when the binding has a code.
void ProfileScreenModel::copyCurrentKey() {
  if (inputs_.binding.code && actions_.copy) actions_.copy(*inputs_.binding.code, QStringLiteral("Ключ скопирован"));
}

// The sheet names passed here are the ones the app's openSheet handler is given.
void ProfileScreenModel::openTelegramSheet() {
  if (actions_.openSheet) actions_.openSheet(QStringLiteral("telegram"));
}

void ProfileScreenModel::openEnterKeySheet() {
  if (actions_.openSheet) actions_.openSheet(QStringLiteral("enterKey"));
}

}  // namespace qor::profile
