// The app's QML modules are linked in statically; a program that shows the window
// includes this once (in its main file) so the QML engine finds them.
#pragma once

#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(Qor_UiPlugin)
Q_IMPORT_QML_PLUGIN(Qor_AppPlugin)
Q_IMPORT_QML_PLUGIN(Qor_Features_HomePlugin)
Q_IMPORT_QML_PLUGIN(Qor_Features_SettingsPlugin)
Q_IMPORT_QML_PLUGIN(Qor_Features_AccessPlugin)
Q_IMPORT_QML_PLUGIN(Qor_Features_ProfilePlugin)
