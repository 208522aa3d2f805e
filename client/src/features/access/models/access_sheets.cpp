/*
 * Routes the opening and closing of the access sheets by name. current_ holds the open sheet's
 * name, and open and dismiss dispatch to the matching view model. Every model's finish signal
 * comes back through finish, which clears current_ and emits closed with the result. The switch,
 * OAuth and account sheets close later through their own signals rather than at once.
 */
#include "access_sheets.h"

namespace qor::sheets {

AccessSheets::AccessSheets(SheetModels models, QObject* parent) : QObject(parent), models_(models) {
  // Builds one callback per sheet, so each model's signal reaches finish with that sheet's name
  // and its argument wrapped in a QVariant, whatever the argument's type.
  const auto done = [this](const QString& sheet) {
    return [this, sheet](const QVariant& result) { finish(sheet, result); };
  };
  connect(models_.enterKey, &EnterKeyModel::finished, this,
          [f = done(QStringLiteral("enterKey"))](bool r) { f(r); });
  connect(models_.telegram, &TelegramLoginModel::finished, this,
          [f = done(QStringLiteral("telegram"))](bool r) { f(r); });
  connect(models_.switchKey, &SwitchKeyModel::finished, this,
          [f = done(QStringLiteral("switchKey"))](bool r) { f(r); });
  connect(models_.accountLogin, &AccountLoginModel::chosen, this,
          [f = done(QStringLiteral("accountLogin"))](const QString& r) { f(r); });
  connect(models_.oauthWait, &OAuthWaitModel::finished, this,
          [f = done(QStringLiteral("oauthWait"))](const QString& r) { f(r); });
}

void AccessSheets::open(const QString& sheet) {
  // Opening a different sheet dismisses the current one first; opening the same name skips that
  // and only reopens its model.
  if (!current_.isEmpty() && current_ != sheet) dismiss();
  current_ = sheet;
  Q_EMIT currentChanged();
  if (sheet == QLatin1String("enterKey")) models_.enterKey->open();
  if (sheet == QLatin1String("telegram")) models_.telegram->open();
  if (sheet == QLatin1String("switchKey")) models_.switchKey->open();
}

void AccessSheets::dismiss() {
  const QString sheet = current_;
  // These three close only through their model's own signal, which then reaches finish; the switch
  // sheet may refuse while busy.
  if (sheet == QLatin1String("switchKey")) return models_.switchKey->requestClose();
  if (sheet == QLatin1String("oauthWait")) return models_.oauthWait->cancel();
  if (sheet == QLatin1String("accountLogin")) return models_.accountLogin->dismiss();
  if (sheet == QLatin1String("telegram")) models_.telegram->closed();
  // Other sheets close at once with false; with no sheet open, nothing is emitted.
  if (!sheet.isEmpty()) finish(sheet, false);
}

void AccessSheets::finish(const QString& sheet, const QVariant& result) {
  if (sheet == QLatin1String("telegram")) models_.telegram->closed();
  // A late signal from a sheet that is no longer current still emits closed, but leaves current_
  // alone.
  if (current_ == sheet) {
    current_.clear();
    Q_EMIT currentChanged();
  }
  Q_EMIT closed(sheet, result);
}

}  // namespace qor::sheets
