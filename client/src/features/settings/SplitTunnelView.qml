// The split-tunnel page ("/settings/split-tunnel"), over the whole window: an app bar
// with the way back; the cards come with the settings screen.
import QtQuick
import QtQuick.Layouts
import Qor.Ui

Rectangle {
    id: view
    objectName: "SplitTunnelView"
    signal back()
    color: Theme.pageBackground

    Rectangle {
        id: appBar
        width: parent.width
        height: Theme.appBarHeight
        color: Theme.pageBackground
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: Theme.tinyGap
            spacing: Theme.tinyGap
            IconButton {
                iconGlyph: Icons.back
                iconColor: Theme.textPrimary
                tip: "Назад"
                onClicked: view.back()
            }
            UiText {
                Layout.fillWidth: true
                text: "Раздельное туннелирование"
                role: Theme.titleLarge
                wrapMode: Text.NoWrap
                elide: Text.ElideRight
                Accessible.role: Accessible.Heading
            }
        }
    }
}
