// The home screen's CPU cost, read by a person (scripts/bench-home-cpu.sh runs the modes
// side by side and prints the ratios):
//   qor_home_cpu_bench home     the home view, connected, window shown
//   qor_home_cpu_bench hidden   the same, window hidden
//   qor_home_cpu_bench baseline a minimal Qt Quick window running one 60 fps animation
// Each mode runs on the offscreen platform with the software renderer (as the tests and
// screenshots do) for --seconds (default 20) after a 2 s warm-up, then prints one line:
//   mode=<mode> cpu_percent=<user+system time over wall time, of one core>
// The connected home view runs its real animations and its metrics poller against a
// statistics source that answers at once, so what is measured is the screen's own work.
#include <sys/resource.h>

#include <QtCore/QCommandLineParser>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

#include <cstdio>
#include <memory>

#include "features/home/logic/connection_metrics.h"
#include "features/home/logic/home_screen_model.h"
#include "ui/fonts.h"

Q_IMPORT_QML_PLUGIN(Qor_UiPlugin)
Q_IMPORT_QML_PLUGIN(Qor_Features_HomePlugin)

namespace {

using namespace qor;

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

home::HomeInputs connectedInputs() {
  home::HomeInputs inputs;
  inputs.binding.status = access::AccessBindingStatus::active;
  inputs.binding.code = QStringLiteral("QOR-7KQ3-M9XD-4HPT");
  inputs.binding.validUntil = QDateTime::currentDateTimeUtc().addDays(12);
  inputs.vpn = vpn::VpnConnected{QDateTime::currentDateTime()};
  return inputs;
}

home::HomeActions benchActions() {
  home::HomeActions actions;
  actions.createMetrics = [](QObject* owner) -> QObject* {
    home::MetricsSources sources;
    auto totals = std::make_shared<qint64>(0);
    sources.fetchTotals = [totals](vpn::ClashApiEndpoint) -> async::Task<std::optional<health::ClashConnections>> {
      *totals += 150000;
      co_return health::ClashConnections{*totals, *totals / 10};
    };
    auto* metrics = new home::ConnectionMetricsModel(sources, owner);
    metrics->setEndpoint(vpn::ClashApiEndpoint{1, std::string(40, 'a')});
    return metrics;
  };
  return actions;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  QGuiApplication app(argc, argv);
  ui::installLook();
  QCommandLineParser parser;
  parser.addPositionalArgument(QStringLiteral("mode"), QStringLiteral("home, hidden or baseline"));
  QCommandLineOption seconds(QStringLiteral("seconds"), QStringLiteral("measured seconds"), QStringLiteral("n"),
                             QStringLiteral("20"));
  parser.addOption(seconds);
  parser.process(app);
  const QString mode = parser.positionalArguments().value(0, QStringLiteral("home"));

  QQmlEngine engine;
  engine.addImportPath(QStringLiteral(":/qt/qml"));
  QQuickWindow window;
  window.resize(900, 900);
  home::HomeScreenModel model(benchActions());
  model.setInputs(connectedInputs());

  QQmlComponent component(&engine);
  std::unique_ptr<QObject> root;
  if (mode == QLatin1String("baseline")) {
    component.setData(
        "import QtQuick\nRectangle { color: '#050A08'\n Rectangle { width: 40; height: 40; color: '#37E06A'\n"
        "  NumberAnimation on x { from: 0; to: 800; duration: 2600; loops: Animation.Infinite } } }",
        QUrl(QStringLiteral("baseline.qml")));
    root.reset(component.create());
  } else {
    component.setData("import Qor.Features.Home\nHomeView {}", QUrl(QStringLiteral("home.qml")));
    root.reset(component.createWithInitialProperties({{"home", QVariant::fromValue<QObject*>(&model)}}));
  }
  auto* item = qobject_cast<QQuickItem*>(root.get());
  if (item == nullptr) {
    std::fprintf(stderr, "cannot load the %s view: %s\n", qPrintable(mode), qPrintable(component.errorString()));
    return 1;
  }
  item->setParentItem(window.contentItem());
  item->setSize(window.size());
  window.show();
  if (mode == QLatin1String("hidden")) QTimer::singleShot(500, &window, &QQuickWindow::hide);

  const int measured = parser.value(seconds).toInt();
  double cpuStart = 0;
  QElapsedTimer wall;
  QTimer::singleShot(2000, [&] {
    cpuStart = cpuSeconds();
    wall.start();
  });
  QTimer::singleShot(2000 + measured * 1000, [&] {
    const double percent = 100.0 * (cpuSeconds() - cpuStart) / (static_cast<double>(wall.elapsed()) / 1000.0);
    std::printf("mode=%s cpu_percent=%.2f\n", qPrintable(mode), percent);
    std::fflush(stdout);
    QCoreApplication::quit();
  });
  return app.exec();
}
