// The product's mark at the top of the sidebar: the first letter in an accent badge, then the name.
import QtQuick
import Qor.Ui

Row {
    spacing: Theme.smallGap + Theme.tinyGap
    Accessible.role: Accessible.StaticText
    Accessible.name: name.text
    Rectangle {
        width: Theme.brandBadge
        height: Theme.brandBadge
        radius: Theme.smallRadius
        color: Theme.accentTint
        border.width: Theme.hairline
        border.color: Theme.accent
        anchors.verticalCenter: parent.verticalCenter
        UiText {
            anchors.centerIn: parent
            text: "Q"
            role: Theme.titleMedium
            color: Theme.accent
            Accessible.ignored: true
        }
    }
    UiText {
        id: name
        text: "QOR VPN"
        role: Theme.titleMedium
        wrapMode: Text.NoWrap
        anchors.verticalCenter: parent.verticalCenter
        Accessible.ignored: true
    }
}
