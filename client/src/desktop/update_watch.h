// What the tray needs of the update controllers: the version on offer, where its apply
// stands, starting it, and one callback when either changes.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <functional>
#include <optional>

#include "core/updates/update_apply_state.h"

namespace qor::updates {
class UpdateCheckController;
class UpdateApplyController;
}  // namespace qor::updates

namespace qor::desktop {

class UpdateWatch {
 public:
  virtual ~UpdateWatch() = default;
  // The version of the available update; nothing when there is none.
  virtual std::optional<QString> availableVersion() const = 0;
  virtual updates::UpdateApplyState applyState() const = 0;
  virtual void startApply() = 0;
  // Called after either changes; empty removes the listener.
  virtual void setChangeListener(std::function<void()> listener) = 0;
};

// Over the app's update check and apply controllers, which must outlive it.
class UpdateControllersWatch : public UpdateWatch {
 public:
  UpdateControllersWatch(updates::UpdateCheckController& check, updates::UpdateApplyController& apply);
  ~UpdateControllersWatch() override;

  std::optional<QString> availableVersion() const override;
  updates::UpdateApplyState applyState() const override;
  void startApply() override;
  void setChangeListener(std::function<void()> listener) override;

 private:
  updates::UpdateCheckController& check_;
  updates::UpdateApplyController& apply_;
  QMetaObject::Connection checkChanged_;
  QMetaObject::Connection applyChanged_;
};

}  // namespace qor::desktop
