import QtQuick
import QtQuick.Layouts

// The current key: code and expiry; a tap copies the code.
Rectangle {
    id: card
    required property var home
    implicitHeight: row.implicitHeight + 28
    radius: 14
    color: HomePalette.card
    border.color: HomePalette.hairline
    Accessible.role: Accessible.Button
    Accessible.name: (home?.currentKeyCode ?? "")
    Accessible.description: (home?.currentKeyExpiry ?? "")
    Accessible.onPressAction: home?.copyCurrentKey()

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 14
        spacing: 12
        HomeIcon { name: "vpn_key"; color: HomePalette.accent }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                text: (card.home?.currentKeyCode ?? "")
                font.family: HomePalette.monoFamily
                font.pixelSize: 14
                font.letterSpacing: 0.4
                color: HomePalette.primary
            }
            Text {
                text: (card.home?.currentKeyExpiry ?? "")
                font.family: HomePalette.fontFamily
                font.pixelSize: 12
                color: HomePalette.secondary
            }
        }
        HomeIcon { name: "content_copy"; color: HomePalette.muted; size: 16 }
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: card.home?.copyCurrentKey()
    }
}
