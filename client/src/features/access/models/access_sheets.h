// The modal sheets and the dialog of the access flows, as the window shows them: which
// one is open (at most one), the view model of each, and the one way to open a sheet by
// name. A sheet that finishes closes itself and reports its result.
#pragma once

#include <QtCore/QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>

#include "enter_key_model.h"
#include "sign_in_models.h"
#include "switch_key_model.h"
#include "telegram_login_model.h"

namespace qor::sheets {

struct SheetModels {
  EnterKeyModel* enterKey = nullptr;
  TelegramLoginModel* telegram = nullptr;
  AccountLoginModel* accountLogin = nullptr;
  OAuthWaitModel* oauthWait = nullptr;
  SwitchKeyModel* switchKey = nullptr;
};

class AccessSheets : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the app")
  // "", "enterKey", "telegram", "accountLogin", "oauthWait", "switchKey".
  Q_PROPERTY(QString current READ current NOTIFY currentChanged)
  Q_PROPERTY(qor::sheets::EnterKeyModel* enterKey READ enterKey CONSTANT)
  Q_PROPERTY(qor::sheets::TelegramLoginModel* telegram READ telegram CONSTANT)
  Q_PROPERTY(qor::sheets::AccountLoginModel* accountLogin READ accountLogin CONSTANT)
  Q_PROPERTY(qor::sheets::OAuthWaitModel* oauthWait READ oauthWait CONSTANT)
  Q_PROPERTY(qor::sheets::SwitchKeyModel* switchKey READ switchKey CONSTANT)
 public:
  explicit AccessSheets(SheetModels models, QObject* parent = nullptr);

  QString current() const { return current_; }
  EnterKeyModel* enterKey() const { return models_.enterKey; }
  TelegramLoginModel* telegram() const { return models_.telegram; }
  AccountLoginModel* accountLogin() const { return models_.accountLogin; }
  OAuthWaitModel* oauthWait() const { return models_.oauthWait; }
  SwitchKeyModel* switchKey() const { return models_.switchKey; }

  // Shows the sheet and resets what it drives; the one open before goes away.
  Q_INVOKABLE void open(const QString& sheet);
  // The close button, a click outside or Escape on the sheet that is open: the sheet
  // decides (the switch sheet refuses while busy, the OAuth dialog cancels its wait).
  Q_INVOKABLE void dismiss();

 Q_SIGNALS:
  void currentChanged();
  // A sheet closed with its result (true when access was obtained or changed; the
  // account sheet's provider id; the OAuth dialog's result name).
  void closed(const QString& sheet, const QVariant& result);

 private:
  void finish(const QString& sheet, const QVariant& result);

  SheetModels models_;
  QString current_;
};

}  // namespace qor::sheets
