// The profile tab ("/profile"): its app bar "Доступ"; the account comes with the profile
// screen. The title sits 16 from the left on compact windows, else 24.
import QtQuick
import Qor.Ui

Item {
    id: view
    objectName: "ProfileView"
    UiText {
        x: Breakpoints.isCompact(view.width) ? Theme.cardPadding : Theme.cardPadding + Theme.smallGap
        height: Theme.appBarHeight
        width: view.width - 2 * x
        verticalAlignment: Text.AlignVCenter
        text: "Доступ"
        role: Theme.titleLarge
        Accessible.role: Accessible.Heading
    }
}
