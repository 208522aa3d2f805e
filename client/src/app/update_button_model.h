// The sidebar's update button: absent without an available update; "Обновление…" with a
// spinner, disabled, while an update is being applied; otherwise "Обновить до {version}",
// which starts the update.
#pragma once

#include <QtCore/QObject>
#include <QtQml/qqmlregistration.h>

#include "core/updates/update_apply_controller.h"
#include "core/updates/update_check_controller.h"

namespace qor::app {

inline const QString kUpdatingLabel = QStringLiteral("Обновление…");

class UpdateButtonModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the app")
  Q_PROPERTY(bool available READ available NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(QString label READ label NOTIFY changed)
 public:
  UpdateButtonModel(updates::UpdateCheckController& check, updates::UpdateApplyController& apply,
                    QObject* parent = nullptr);

  bool available() const { return check_.state().has_value(); }
  // Starting, downloading or restarting.
  bool busy() const;
  QString label() const;

  Q_INVOKABLE void start() { apply_.start(); }

 Q_SIGNALS:
  void changed();

 private:
  updates::UpdateCheckController& check_;
  updates::UpdateApplyController& apply_;
};

}  // namespace qor::app
