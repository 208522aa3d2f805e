// The home tab ("/"). Its content comes with the home screen; until then, its title.
import QtQuick
import Qor.Ui

Item {
    id: view
    objectName: "HomeView"
    UiText {
        x: Breakpoints.paddingLeft(view.width)
        y: Breakpoints.paddingTop(view.width)
        width: view.width - x - Breakpoints.paddingRight(view.width)
        text: "Главная"
        role: Theme.displayLarge
        Accessible.role: Accessible.Heading
    }
}
