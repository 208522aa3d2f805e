/*
 * Holds an open picker's installed applications, selection and search text. refresh filters
 * installed_ by the search into shown_ and rebuilds the rows from it, so shown_ indexes are the
 * row numbers toggle receives. Ticks on applications hidden by the filter stay in selected_.
 */
#include "features/settings/models/app_picker_model.h"

#include "features/settings/logic/settings_texts.h"
#include "features/settings/logic/split_edits.h"

namespace qor::settings {

namespace {

QString iconUrl(const std::optional<QByteArray>& png) {
  if (!png || png->isEmpty()) return {};
  // A missing or empty icon yields "", which the view takes as the generic icon.
  return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png->toBase64());
}

}  // namespace

AppPickerModel::AppPickerModel(std::vector<vpn::InstalledApp> installed, std::set<std::string> selected,
                               QObject* parent)
    : QObject(parent),
      installed_(std::move(installed)),
      selected_(std::move(selected)),
      rows_({"appId", "label", "iconUrl", "selected"}) {
  refresh();
}

void AppPickerModel::setSearch(const QString& search) {
  if (search == search_) return;
  search_ = search;
  refresh();
  Q_EMIT changed();
}

QString AppPickerModel::doneText() const { return pickerDoneText(selected_.size()); }

void AppPickerModel::toggle(int row) {
  // The row indexes shown_, the filtered list, not installed_.
  if (row < 0 || row >= static_cast<int>(shown_.size())) return;
  const std::string& id = shown_[row].id;
  setSelected(id, !selected_.contains(id));
}

void AppPickerModel::setSelected(const std::string& id, bool selected) {
  // insert and erase report whether anything changed, so a repeated tick or untick neither
  // refreshes nor emits.
  const bool changedNow = selected ? selected_.insert(id).second : selected_.erase(id) > 0;
  if (!changedNow) return;
  refresh();
  Q_EMIT changed();
}

void AppPickerModel::refresh() {
  shown_ = filterPickerApps(installed_, search_.toStdString());
  QList<QVariantList> rows;
  for (const vpn::InstalledApp& app : shown_) {
    rows.append({QString::fromStdString(app.id), QString::fromStdString(app.label), iconUrl(app.icon),
                 selected_.contains(app.id)});
  }
  rows_.setRows(std::move(rows));
}

}  // namespace qor::settings
