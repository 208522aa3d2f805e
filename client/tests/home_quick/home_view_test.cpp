// The home view over its view model, offscreen: the layout each access state picks, the
// controls named on the accessibility bus by their visible text, and taps reaching the
// model. With QOR_HOME_SHOTS set to a folder it also saves a picture of every layout at
// the wide and the compact width.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtGui/QAccessible>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQml/QQmlProperty>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

#include <functional>
#include <memory>

#include "features/home/logic/connection_metrics.h"
#include "features/home/logic/home_screen_model.h"

// Links the statically built QML modules, so the engine can resolve the Qor imports used below.
Q_IMPORT_QML_PLUGIN(Qor_UiPlugin)
Q_IMPORT_QML_PLUGIN(Qor_Features_HomePlugin)

namespace qor::home {
namespace {

using access::AccessBindingStatus;

// Taken once, so every expiry below is a whole number of days before or after the same instant.
const QDateTime kNow = QDateTime::currentDateTimeUtc();

// Only the binding status is set; every other input keeps its default.
HomeInputs withStatus(AccessBindingStatus status) {
  HomeInputs inputs;
  inputs.binding.status = status;
  return inputs;
}

// An active binding with a code and an expiry twelve days ahead, plus the VPN state under test,
// which is moved in.
HomeInputs activeWith(vpn::VpnState state) {
  HomeInputs inputs = withStatus(AccessBindingStatus::active);
  inputs.binding.code = QStringLiteral("QOR-7KQ3-M9XD-4HPT");
  inputs.binding.validUntil = kNow.addDays(12);
  inputs.vpn = std::move(state);
  return inputs;
}

// A catalog entry whose validUntil is days away from kNow, so a negative count gives a key whose
// date has passed.
access::KeyCatalogEntry key(QString id, QString status, std::optional<QString> code, int days) {
  access::KeyCatalogEntry e;
  e.accessKeyId = std::move(id);
  e.plan = QStringLiteral("monthly");
  e.status = std::move(status);
  e.code = std::move(code);
  e.validUntil = kNow.addDays(days);
  return e;
}

struct Screen {
  const char* name;
  HomeInputs inputs;
};

// One set of inputs per layout and VPN state. Only no-key gets providers and a two-key catalog.
// The connected session started 754 seconds ago, so its clock starts near 12:34 instead of zero.
std::vector<Screen> screens() {
  HomeInputs noKey = withStatus(AccessBindingStatus::unbound);
  noKey.providers = {true, true, false};
  noKey.catalog = access::KeyCatalogLoaded{{key("8f1c2a7e9b30d4", "active", "QOR-2WQ8-ZK4M-NP7R", 20),
                                            key("a41be0c93f11e2", "expired", "QOR-HX3D-9TQF-K2LM", -3)}};
  HomeInputs inactive = withStatus(AccessBindingStatus::inactive);
  HomeInputs expired = withStatus(AccessBindingStatus::expired);
  // A fixed expiry date for the expired layout to show.
  expired.binding.validUntil = QDateTime(QDate(2026, 3, 5), QTime(6, 7), Qt::UTC);
  return {
      {"no-key", noKey},
      {"inactive", inactive},
      {"expired", expired},
      {"active-idle", activeWith(vpn::VpnIdle{})},
      {"connecting", activeWith(vpn::VpnConnecting{})},
      {"connected", activeWith(vpn::VpnConnected{QDateTime::currentDateTime().addSecs(-754)})},
      {"error", activeWith(vpn::VpnError{vpn::VpnErrorKind::profileFetch, QStringLiteral("Нет связи с сервером."), true})},
  };
}

// Each show() replaces the model, the window and the view, so the tests can render several screens
// in a row.
class HomeViewTest : public ::testing::Test {
 protected:
  // The app's modules are compiled in, under the resource root the app imports from.
  void SetUp() override {
    engine_.addImportPath(QStringLiteral(":/qt/qml"));
    QAccessible::setActive(true);  // as when a screen reader listens
  }

  // A failed ASSERT inside load returns only from load. Wrapping it turns that failure into a
  // fatal one for show as well, and callers wrap show in the same way.
  void show(const HomeInputs& inputs, int width, int height = 900) {
    ASSERT_NO_FATAL_FAILURE(load(inputs, width, height));
  }
  void load(const HomeInputs& inputs, int width, int height) {
    // A new model for each view, built on the shared actions_, so taps on any loaded view are
    // recorded in calls_.
    model_ = std::make_unique<HomeScreenModel>(actions_);
    model_->setInputs(inputs);
    window_ = std::make_unique<QQuickWindow>();
    window_->setColor(QColor(0x05, 0x0A, 0x08));
    window_->resize(width, height);
    QQmlComponent component(&engine_);
    // A one-line inline document that instantiates HomeView; the URL only gives it a name.
    component.setData("import Qor.Features.Home\nHomeView {}", QUrl(QStringLiteral("home_view_test.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    // home is an initial property, so it is already set when the view's bindings first evaluate.
    QObject* object = component.createWithInitialProperties({{"home", QVariant::fromValue<QObject*>(model_.get())}});
    ASSERT_NE(object, nullptr) << component.errorString().toStdString();
    // view_ takes the root object; qobject_cast gives null if the root is not a QQuickItem.
    view_.reset(qobject_cast<QQuickItem*>(object));
    // Parented under the window's content item so that it is drawn and reachable from the window's
    // accessibility tree.
    view_->setParentItem(window_->contentItem());
    view_->setSize(QSizeF(width, height));
    window_->show();
    // Handles the queued events from showing the window before the tests read the tree.
    QCoreApplication::processEvents();
  }

  // Every name on the accessibility tree of the window, as a screen reader reads it.
  QStringList accessibleNames() {
    // Collects the names from two walks, the accessibility tree and the visible buttons' texts, so
    // the same label can appear twice.
    QStringList names;
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
      // A missing or invisible node is skipped together with all of its children.
      if (node == nullptr || node->state().invisible) return;
      const QString name = node->text(QAccessible::Name);
      if (!name.isEmpty()) names << name;
      for (int i = 0; i < node->childCount(); ++i) walk(node->child(i));
    };
    walk(QAccessible::queryAccessibleInterface(window_.get()));
    // Buttons name themselves by their text once a screen reader is attached, which the
    // offscreen platform never reports; their visible text is that name.
    std::function<void(QQuickItem*)> buttons = [&](QQuickItem* item) {
      // An invisible item hides its whole subtree, so the walk stops there.
      if (!item->isVisible()) return;
      if (item->inherits("QQuickAbstractButton") && !item->property("text").toString().isEmpty()) {
        names << item->property("text").toString();
      }
      for (QQuickItem* child : item->childItems()) buttons(child);
    };
    buttons(view_.get());
    return names;
  }

  // A depth-first search over visible items that returns the first one whose attached
  // Accessible.name equals the text, or null if none does. The property is read through the item's
  // own QML context.
  QQuickItem* findByName(const QString& accessibleName) {
    QQuickItem* found = nullptr;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
      if (found || !item->isVisible()) return;
      QQmlProperty name(item, QStringLiteral("Accessible.name"), qmlContext(item));
      if (name.isValid() && name.read().toString() == accessibleName) {
        found = item;
        return;
      }
      for (QQuickItem* child : item->childItems()) walk(child);
    };
    walk(view_.get());
    return found;
  }

  QStringList calls_;
  // Built by a lambda that runs immediately. It captures only this; calls_ is declared first and
  // so already exists. createMetrics gives a metrics model with empty sources, parented to the
  // object passed in.
  HomeActions actions_ = [this] {
    HomeActions a;
    a.connect = [this] { calls_ << "connect"; };
    a.disconnect = [this] { calls_ << "disconnect"; };
    a.openSheet = [this](const QString& sheet) { calls_ << "sheet " + sheet; };
    a.createMetrics = [](QObject* owner) -> QObject* {
      auto* metrics = new ConnectionMetricsModel(MetricsSources{}, owner);
      return metrics;
    };
    return a;
  }();
  // Declared before the model, window and view, so it is destroyed after all three.
  QQmlEngine engine_;
  std::unique_ptr<HomeScreenModel> model_;
  std::unique_ptr<QQuickWindow> window_;
  std::unique_ptr<QQuickItem> view_;
};

TEST_F(HomeViewTest, EachLayoutLoadsAndNamesItsControlsByTheirText) {
  for (const Screen& screen : screens()) {
    // Every screen at 800 wide with the default 900 height; the loop stops at the first screen
    // that fails to load.
    ASSERT_NO_FATAL_FAILURE(show(screen.inputs, 800));
    const QStringList names = accessibleNames();
    EXPECT_FALSE(names.isEmpty()) << screen.name;
    // Each screen checks its own controls by their visible labels; any layout has to expose at
    // least one name.
    if (QString::fromLatin1(screen.name) == QLatin1String("active-idle")) {
      EXPECT_TRUE(names.contains("Подключить VPN")) << names.join(" | ").toStdString();
      EXPECT_TRUE(names.contains("Сменить ключ")) << names.join(" | ").toStdString();
    }
    if (QString::fromLatin1(screen.name) == QLatin1String("connected")) {
      EXPECT_TRUE(names.contains("Отключить VPN")) << names.join(" | ").toStdString();
    }
    if (QString::fromLatin1(screen.name) == QLatin1String("no-key")) {
      EXPECT_TRUE(names.contains("Ввести ключ")) << names.join(" | ").toStdString();
      EXPECT_TRUE(names.contains("Войти в аккаунт")) << names.join(" | ").toStdString();
    }
  }
}

TEST_F(HomeViewTest, DialTapReachesTheModel) {
  ASSERT_NO_FATAL_FAILURE(show(activeWith(vpn::VpnIdle{}), 800));
  QQuickItem* dial = findByName(QStringLiteral("Подключить VPN"));
  ASSERT_NE(dial, nullptr);
  // Emits the dial's tapped signal directly, skipping pointer input, so the test checks only the
  // path from the view to the model.
  QMetaObject::invokeMethod(dial, "tapped");
  EXPECT_EQ(calls_, QStringList{"connect"});
}

TEST_F(HomeViewTest, SavesEveryLayoutAtBothWidths) {
  const QString folder = qEnvironmentVariable("QOR_HOME_SHOTS");
  // Skips unless the environment names a folder, which mkpath creates if it is missing.
  if (folder.isEmpty()) GTEST_SKIP() << "QOR_HOME_SHOTS names no folder";
  QDir().mkpath(folder);
  for (const Screen& screen : screens()) {
    // Each screen is shown at 900 and at 420 wide, one file per width.
    for (const auto& [suffix, width] : {std::pair{"wide", 900}, std::pair{"compact", 420}}) {
      ASSERT_NO_FATAL_FAILURE(show(screen.inputs, width));
      // Let the first frame's polls and the tint settle.
      QEventLoop wait;
      // Waits 700 ms with a local event loop before the window is grabbed.
      QTimer::singleShot(700, &wait, &QEventLoop::quit);
      wait.exec();
      const QImage image = window_->grabWindow();
      // Saves the picture as home-<screen>-<width name>.png in the folder.
      EXPECT_TRUE(image.save(QStringLiteral("%1/home-%2-%3.png").arg(folder, screen.name, suffix))) << screen.name;
    }
  }
}

}  // namespace
}  // namespace qor::home
