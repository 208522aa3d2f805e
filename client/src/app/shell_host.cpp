/*
 * Owns the QML engine and the one window it loads: the main view, with the app's models passed as
 * initial properties, or the failure view. `load` destroys any earlier window first and resets
 * `shown_`. `renderUnseen` then shows the new window at zero opacity and calls back once on its
 * first swapped frame. `showWindow` later makes it opaque, raises and activates it. Engine
 * warnings are logged and passed to an optional sink.
 */
#include "app/shell_host.h"

#include "core/netlog/network_log.h"

namespace qor::app {

namespace {
// Resource URLs resolved under the "qrc:/qt/qml" import path added in the constructor.
const QUrl kMainView(QStringLiteral("qrc:/qt/qml/Qor/App/Main.qml"));
const QUrl kFailureView(QStringLiteral("qrc:/qt/qml/Qor/App/BootFailureApp.qml"));
}  // namespace

ShellHost::ShellHost(ShellParts parts, QObject* parent)
    : QObject(parent), parts_(std::move(parts)), engine_(std::make_unique<QQmlApplicationEngine>()) {
  engine_->addImportPath(QStringLiteral("qrc:/qt/qml"));
  // Connected before any load, so warnings raised while the first view is built are also caught.
  connect(engine_.get(), &QQmlEngine::warnings, this, &ShellHost::onWarnings);
}

ShellHost::~ShellHost() {
  // The window goes before the models its bindings read.
  if (window_) delete window_.data();
  // The engine is reset only after the window, matching the ordering rule above.
  engine_.reset();
}

Status ShellHost::load(const QUrl& url, const QVariantMap& properties) {
  // A second load, such as the failure view, deletes the previous window; `shown_` is reset so
  // `renderUnseen` hides the new one again.
  if (window_) delete window_.data();
  shown_ = false;
  // Initial properties must be set before `load`, because they are applied when the root object is
  // created.
  engine_->setInitialProperties(properties);
  engine_->load(url);
  const auto roots = engine_->rootObjects();
  // The last root object is the one this load just made; a root that is not a `QQuickWindow`
  // yields the error below.
  window_ = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.back());
  if (!window_) return Error("the window's view could not be created: " + url.toString().toStdString());
  // The close event's type is private to Qt Quick: connected by signature, without it.
  connect(window_, SIGNAL(closing(QQuickCloseEvent*)), this, SIGNAL(closeRequested()));
  return {};
}

async::Task<Status> ShellHost::prepareWindow() {
  // Passes addresses of the parts, so those objects must outlive the window; the destructor
  // deletes the window first. A null view-model pointer arrives as a null property.
  co_return load(kMainView, {{QStringLiteral("router"), QVariant::fromValue(&parts_.router)},
                             {QStringLiteral("snackBars"), QVariant::fromValue(&parts_.snackBars)},
                             {QStringLiteral("update"), QVariant::fromValue(&parts_.update)},
                             {QStringLiteral("actions"), QVariant::fromValue(&parts_.actions)},
                             {QStringLiteral("home"), QVariant::fromValue(parts_.home)},
                             {QStringLiteral("settings"), QVariant::fromValue(parts_.settings)},
                             {QStringLiteral("splitTunnel"), QVariant::fromValue(parts_.splitTunnel)},
                             {QStringLiteral("sheets"), QVariant::fromValue(parts_.sheets)},
                             {QStringLiteral("profile"), QVariant::fromValue(parts_.profile)}});
}

// The window is mapped fully transparent, so the scene graph draws it while nobody sees
// a half-built frame; the reveal makes it opaque. A hidden window would never draw.
void ShellHost::renderUnseen(std::function<void()> firstFrame) {
  if (!window_) return;
  // The connection is kept in a `shared_ptr` so the lambda can disconnect itself and fire only
  // once. The queued connection runs `firstFrame` on this object's thread, not on the thread that
  // emits `frameSwapped`.
  auto once = std::make_shared<QMetaObject::Connection>();
  *once = connect(window_, &QQuickWindow::frameSwapped, this,
                  [once, firstFrame = std::move(firstFrame)] {
                    QObject::disconnect(*once);
                    firstFrame();
                  },
                  Qt::QueuedConnection);
  // A window the watchdog has shown already stays visible.
  if (!shown_) window_->setOpacity(0.0);
  window_->show();
}

void ShellHost::runApp(const boot::BootedApp& app, std::function<void()> firstFrame) {
  // The session flag is set before rendering, so the redirect and the nav entries are already
  // right in the first frame.
  parts_.router.setHasSession(app.restoredSession.has_value());
  // `afterFirstFrame` is copied and runs after the boot sequence's own first-frame callback.
  renderUnseen([firstFrame = std::move(firstFrame), after = parts_.afterFirstFrame] {
    firstFrame();
    if (after) after();
  });
}

bool ShellHost::runFailureApp(const boot::BootFailureScreen& screen, std::function<void()> firstFrame) {
  failure_ = std::make_unique<BootFailureModel>(screen, parts_.closeApp);
  // The model exists before `load` because its pointer is a property; if the view fails, nothing
  // is rendered and false is returned.
  if (!load(kFailureView, {{QStringLiteral("model"), QVariant::fromValue(failure_.get())}})) return false;
  renderUnseen(std::move(firstFrame));
  return true;
}

Status ShellHost::showWindow() {
  if (!window_) return Error("no window to show");
  shown_ = true;
  window_->setOpacity(1.0);
  window_->show();
  window_->raise();
  window_->requestActivate();
  return {};
}

void ShellHost::raise() {
  if (!window_) return;
  // A minimized window is restored first; `showWindow` then makes it opaque, raises and activates
  // it.
  if (window_->visibility() == QWindow::Minimized) window_->showNormal();
  (void)showWindow();
}

void ShellHost::showNotice(const QString& text) {
  parts_.snackBars.showText(text);
}

void ShellHost::onWarnings(const QList<QQmlError>& warnings) {
  for (const QQmlError& warning : warnings) {
    const QString text = warning.toString();
    client::NetworkLog::instance().error(QStringLiteral("qml"), text);
    // Every warning is logged whether or not a sink is set.
    if (warningSink_) warningSink_(text);
  }
}

}  // namespace qor::app
