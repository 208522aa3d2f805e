/*
 * Builds everything the home view binds to from one HomeInputs snapshot and passes the view's taps
 * to the injected actions. setInputs recomputes a Shown value from the layout, tint, dial, chip
 * and key helpers, refreshes the key list model, and emits changed only when Shown differs. tapKey
 * and tapAccountButton read back what the last setInputs decided, so a tap acts on the state as
 * last shown.
 */
#include "features/home/logic/home_screen_model.h"

#include <variant>

#include "features/home/logic/expiry_text.h"

namespace qor::home {

namespace {

bool anyProvider(const signin::AuthProviders& providers) {
  return providers.telegram || providers.google || providers.apple;
}

// Only the in-progress variant carries a key id; every other activation state gives nothing.
std::optional<QString> activatingKeyId(const redeem::KeyActivationState& activation) {
  if (const auto* running = std::get_if<redeem::KeyActivationInProgress>(&activation)) return running->accessKeyId;
  return std::nullopt;
}

}  // namespace

HomeScreenModel::HomeScreenModel(HomeActions actions, QObject* parent)
    : QObject(parent), actions_(std::move(actions)) {
  // Running setInputs once on empty inputs fills shown_ and the key rows, so the getters have
  // values before the first real feed. No one can be connected yet to hear a changed emitted here.
  setInputs(HomeInputs{});
}

void HomeScreenModel::setInputs(HomeInputs inputs, const QDateTime& now) {
  inputs_ = std::move(inputs);
  const bool hasTelegram = inputs_.session && inputs_.session->hasTelegram();
  const bool hasAccount = inputs_.session && inputs_.session->hasAccount();

  Shown shown;
  // The layout follows the binding through HomeViewModel, while the backdrop below reads the
  // binding's status directly.
  shown.layout = chooseLayout(access::HomeViewModel::from(inputs_.binding));
  if (shown.layout.expiry) shown.expiryText = moscowExpiryText(*shown.layout.expiry);
  shown.access = accessSectionFor(anyProvider(inputs_.providers), hasTelegram);
  shown.footer = footerFor(hasTelegram);
  shown.backdrop = backdropFor(access::homeAccessStateFor(inputs_.binding.status),
                               std::holds_alternative<vpn::VpnConnected>(inputs_.vpn));
  shown.dial = dialHeroFor(inputs_.vpn);
  // In every other VPN state, connectedSince stays a null QDateTime.
  if (const auto* connected = std::get_if<vpn::VpnConnected>(&inputs_.vpn)) shown.connectedSince = connected->since;
  shown.masking = maskingChipFor(inputs_.transport);
  shown.split = splitChipFor(inputs_.splitMode);
  if (const auto card = currentKeyCardFor(inputs_.binding)) {
    shown.currentKeyCode = card->code;
    shown.currentKeyExpiry = currentKeyExpiryLabel(card->validUntil, now);
  }
  shown.accountButton = accountButtonFor(hasAccount);
  if (const auto* failure = std::get_if<redeem::KeyActivationFailure>(&inputs_.activation)) {
    shown.keysError = failure->message;
  }

  // listed_ keeps the entries in the same order as the rows, so tapKey can hand the entry behind a
  // row to activateAndConnect.
  listed_ = homeKeyEntries(inputs_.catalog);
  const std::optional<QString> activating = activatingKeyId(inputs_.activation);
  QList<KeyRowView> rows;
  rows.reserve(listed_.size());
  for (const access::KeyCatalogEntry& entry : listed_) {
    // With no activation, activating is empty and equals no id. So no row spins, and busy is false
    // for all rows.
    rows.append(keyRowFor(entry, activating == entry.accessKeyId, activating.has_value(), now));
  }
  // The rows go to keys_, which signals its own changes, so only their emptiness is part of Shown.
  shown.showKeys = !rows.isEmpty();
  keys_.setRows(std::move(rows));

  // A feed that changes only the key rows, and not whether any exist, emits nothing here.
  if (shown == shown_) return;
  shown_ = std::move(shown);
  Q_EMIT changed();
}

void HomeScreenModel::tapDial() {
  switch (dialTapFor(inputs_.vpn)) {
    case DialTap::connect: call(actions_.connect); break;
    case DialTap::disconnect: call(actions_.disconnect); break;
    case DialTap::nothing: break;
  }
}

void HomeScreenModel::tapKey(int row) {
  // The view passes a raw index, so it is checked against both lists before either is read.
  if (row < 0 || row >= keys_.rows().size() || row >= listed_.size()) return;
  switch (keys_.rows().at(row).tap) {
    case KeyRowTap::activate:
      if (actions_.activateAndConnect) actions_.activateAndConnect(listed_.at(row));
      break;
    case KeyRowTap::renew: call(actions_.renewInBot); break;
    case KeyRowTap::none: break;
  }
}

void HomeScreenModel::openEnterKey() { openSheet(QStringLiteral("enterKey")); }
void HomeScreenModel::openAccountLogin() { openSheet(QStringLiteral("accountLogin")); }
void HomeScreenModel::switchKey() { openSheet(QStringLiteral("switchKey")); }
void HomeScreenModel::switchAccount() { call(actions_.switchAccount); }
void HomeScreenModel::openTelegram() { call(actions_.openTelegram); }

void HomeScreenModel::tapAccountButton() {
  // Reads the action as last shown, so the tap matches the label the user saw.
  if (shown_.accountButton.action == QLatin1String("profile")) {
    openProfile();
  } else {
    openAccountLogin();
  }
}

void HomeScreenModel::openProfile() { call(actions_.openProfile); }

QObject* HomeScreenModel::createMetrics(QObject* owner) {
  return actions_.createMetrics ? actions_.createMetrics(owner) : nullptr;
}

void HomeScreenModel::copyCurrentKey() {
  if (shown_.currentKeyCode && actions_.copyCode) actions_.copyCode(*shown_.currentKeyCode);
}

}  // namespace qor::home
