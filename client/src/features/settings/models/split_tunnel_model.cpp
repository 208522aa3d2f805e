/*
 * Turns the split-tunnel state into page properties and row lists for the direction being edited,
 * and routes every edit through the settings logic into the actions. shownApps_ and shownDomains_
 * hold the rules behind the current rows, so a row number maps to a rule. The picker is created
 * asynchronously after the installed applications load, with a shared liveness flag guarding the
 * callback, and finishPicker merges its selection back.
 */
#include "features/settings/models/split_tunnel_model.h"

#include "features/settings/logic/settings_texts.h"
#include "features/settings/logic/split_edits.h"

namespace qor::settings {

namespace {

QString text(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

SplitTunnelModel::SplitTunnelModel(SplitActions actions, QObject* parent)
    : QObject(parent),
      actions_(std::move(actions)),
      apps_({"label", "appId", "showId"}),
      domains_({"pattern", "kind", "tooltip"}) {
  refresh();
}

// The loader's callback holds a copy of alive_, which outlives the model; clearing it makes a late
// delivery return without touching this.
SplitTunnelModel::~SplitTunnelModel() { *alive_ = false; }

void SplitTunnelModel::setInputs(SplitInputs inputs) {
  // Identical inputs change nothing, so no rebuild and no signal.
  if (inputs == inputs_) return;
  inputs_ = std::move(inputs);
  refresh();
  Q_EMIT changed();
}

void SplitTunnelModel::refresh() {
  shownApps_ = appRulesShown(inputs_.appRules, direction_);
  QList<QVariantList> appRows;
  for (const vpn::AppRule& rule : shownApps_) {
    // Case-insensitive: id "tool.exe" with label "Tool.exe" hides the id, while label "Tool" shows
    // it.
    const bool showId = text(rule.id).compare(text(rule.label), Qt::CaseInsensitive) != 0;
    appRows.append({text(rule.label), text(rule.id), showId});
  }
  apps_.setRows(std::move(appRows));

  // shownDomains_ is rebuilt in step with the chips, so removeDomain's row index matches what the
  // user sees.
  shownDomains_.clear();
  QList<QVariantList> chips;
  for (const vpn::UrlRule& rule : inputs_.urlRules) {
    if (rule.direction != direction_) continue;
    shownDomains_.push_back(rule);
    chips.append({text(rule.pattern), QString::fromUtf8(vpn::storedForm(rule.kind)), urlKindTooltip(rule.kind)});
  }
  domains_.setRows(std::move(chips));
}

QString SplitTunnelModel::mode() const {
  return inputs_.mode == vpn::SplitMode::defaultDirect ? QStringLiteral("defaultDirect")
                                                       : QStringLiteral("defaultVpn");
}
QString SplitTunnelModel::ruSubtitle() const { return ruToggle(inputs_.mode, inputs_.bypassRu).subtitle; }
bool SplitTunnelModel::ruChecked() const { return ruToggle(inputs_.mode, inputs_.bypassRu).checked; }
bool SplitTunnelModel::ruEnabled() const { return ruToggle(inputs_.mode, inputs_.bypassRu).enabled; }
QString SplitTunnelModel::direction() const { return QString::fromUtf8(vpn::storedForm(direction_)); }
QString SplitTunnelModel::appsSubtitle() const { return settings::appsCardSubtitle(direction_); }
QString SplitTunnelModel::appsEmptyText() const { return settings::appsEmptyText(direction_); }
QString SplitTunnelModel::domainsSubtitle() const { return settings::domainsCardSubtitle(direction_); }

void SplitTunnelModel::setMode(const QString& mode) {
  const vpn::SplitMode value =
      mode == QStringLiteral("defaultDirect") ? vpn::SplitMode::defaultDirect : vpn::SplitMode::defaultVpn;
  // The page follows only when new inputs arrive through setInputs.
  if (value != inputs_.mode && actions_.setMode) actions_.setMode(value);
}

void SplitTunnelModel::setBypassRu(bool on) {
  // Disabled in `defaultDirect`: the stored flag is kept for a return to `defaultVpn`.
  if (ruEnabled() && on != inputs_.bypassRu && actions_.setBypassRu) actions_.setBypassRu(on);
  Q_EMIT changed();  // a refused toggle snaps the switch back
}

void SplitTunnelModel::setDirection(const QString& direction) {
  const vpn::SplitDirection value = vpn::splitDirectionFromStored(direction.toStdString());
  if (value == direction_) return;
  direction_ = value;
  // The old message belonged to the other direction's field.
  domainError_.clear();
  refresh();
  Q_EMIT changed();
}

void SplitTunnelModel::removeApp(int row) {
  if (row < 0 || row >= static_cast<int>(shownApps_.size()) || !actions_.setAppRules) return;
  // The shown rule is passed, so the first equal stored rule is removed.
  actions_.setAppRules(withoutAppRule(inputs_.appRules, shownApps_[row]));
}

void SplitTunnelModel::removeDomain(int row) {
  if (row < 0 || row >= static_cast<int>(shownDomains_.size()) || !actions_.setUrlRules) return;
  actions_.setUrlRules(withoutUrlRule(inputs_.urlRules, shownDomains_[row]));
}

bool SplitTunnelModel::addDomain(const QString& typed) {
  DomainEdit edit = settings::addDomain(inputs_.urlRules, direction_, typed.toStdString());
  if (!edit.rules) {
    // Emits only when the message changes, so repeating the same bad entry does not re-notify.
    if (domainError_ != edit.error) {
      domainError_ = edit.error;
      Q_EMIT changed();
    }
    return false;
  }
  // Cleared before storing, so a successful entry never leaves the previous error under the field.
  clearDomainError();
  if (actions_.setUrlRules) actions_.setUrlRules(std::move(*edit.rules));
  return true;
}

void SplitTunnelModel::clearDomainError() {
  if (domainError_.isEmpty()) return;
  domainError_.clear();
  Q_EMIT changed();
}

void SplitTunnelModel::addDomainList(const QString& typed) {
  std::optional<BulkDomainEdit> edit = settings::addDomainList(inputs_.urlRules, direction_, typed.toStdString());
  if (!edit) return;
  // Stored even when nothing was added, then the count is reported.
  if (actions_.setUrlRules) actions_.setUrlRules(std::move(edit->rules));
  if (actions_.showSnack) actions_.showSnack(edit->snack);
}

bool SplitTunnelModel::submitManualExe(const QString& typed) {
  const std::optional<std::string> name = manualExeName(typed.toStdString());
  if (!name) return false;
  AppEdit edit = addManualApp(inputs_.appRules, direction_, *name);
  // A refusal brings a snack and no rules; success brings rules and no snack.
  if (!edit.snack.isEmpty() && actions_.showSnack) actions_.showSnack(edit.snack);
  if (edit.rules && actions_.setAppRules) actions_.setAppRules(std::move(*edit.rules));
  return true;
}

void SplitTunnelModel::openPicker() {
  // Ignored while a load is pending or a picker is open, so one request at a time.
  if (loadingApps_ || picker_ || !actions_.loadInstalledApps) return;
  loadingApps_ = true;
  Q_EMIT changed();
  // Captured so the picker edits the direction chosen when it was opened, even if the user
  // switches before the list arrives.
  const vpn::SplitDirection direction = direction_;
  actions_.loadInstalledApps([this, alive = alive_, direction](std::vector<vpn::InstalledApp> installed) {
    if (!*alive) return;
    loadingApps_ = false;
    pickerDirection_ = direction;
    // Preselection uses the rules current at delivery, not at request.
    std::set<std::string> preselected = pickerPreselection(inputs_.appRules, direction, installed);
    picker_ = std::make_unique<AppPickerModel>(std::move(installed), std::move(preselected));
    Q_EMIT changed();
    Q_EMIT pickerChanged();
  });
}

void SplitTunnelModel::finishPicker(bool accepted) {
  if (!picker_) return;
  // The view still holds the picker while it closes: it goes once this call has returned.
  AppPickerModel* picker = picker_.release();
  // Deletion waits for the event loop, so picker stays valid for the merge below.
  picker->deleteLater();
  Q_EMIT pickerChanged();
  if (!accepted || !actions_.setAppRules) return;
  // Merges into the rules current at closing time, using the direction the picker was opened for.
  actions_.setAppRules(
      mergePickerSelection(inputs_.appRules, pickerDirection_, picker->installed(), picker->selected()));
}

}  // namespace qor::settings
