// The settings tab ("/settings"): its header; the sections come with the settings screen.
import QtQuick
import Qor.Ui

Item {
    id: view
    objectName: "SettingsView"
    UiText {
        x: Breakpoints.paddingLeft(view.width)
        y: Breakpoints.paddingTop(view.width)
        width: view.width - x - Breakpoints.paddingRight(view.width)
        text: "Настройки"
        role: Theme.displayLarge
        Accessible.role: Accessible.Heading
    }
}
