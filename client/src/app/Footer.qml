// The sidebar's last row: the client's version and the quit button.
import QtQuick
import QtQuick.Layouts
import Qor.Ui
import Qor.App

RowLayout {
    id: footer
    required property AppActions actions
    spacing: Theme.smallGap
    UiText {
        text: footer.actions.versionText
        role: Theme.bodySmall
        wrapMode: Text.NoWrap
    }
    Item { Layout.fillWidth: true }
    IconButton {
        iconGlyph: Icons.logout
        tip: "Выход"
        onClicked: footer.actions.quit()
    }
}
