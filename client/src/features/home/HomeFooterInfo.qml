import QtQuick
import QtQuick.Layouts

ColumnLayout {
    id: footer
    required property var home
    spacing: 6
    Text {
        Layout.fillWidth: true
        text: (footer.home?.footerTitle ?? "")
        horizontalAlignment: Text.AlignHCenter
        font.family: HomePalette.fontFamily
        font.pixelSize: 16
        font.weight: Font.DemiBold
        color: HomePalette.primary
    }
    Text {
        Layout.fillWidth: true
        text: (footer.home?.footerText ?? "")
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        font.family: HomePalette.fontFamily
        font.pixelSize: 13
        color: HomePalette.secondary
    }
    Row {
        Layout.alignment: Qt.AlignHCenter
        spacing: 6
        HomeIcon { name: "help_outline"; size: 16; color: HomePalette.accent; anchors.verticalCenter: parent.verticalCenter }
        // What this link should open is not settled yet, so it has no action.
        Text {
            text: "Подробнее о доступе"
            font.family: HomePalette.fontFamily
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: HomePalette.accent
        }
    }
}
