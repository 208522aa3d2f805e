import QtQuick
import QtQuick.Layouts
import Qor.Ui

ColumnLayout {
    id: section
    required property var home
    spacing: 0
    Text {
        Layout.fillWidth: true
        text: "Чтобы получить активный доступ:"
        horizontalAlignment: Text.AlignHCenter
        font.family: HomePalette.fontFamily
        font.pixelSize: 14
        color: HomePalette.secondary
    }
    Item { implicitHeight: 12 }
    PrimaryButton {
        Layout.fillWidth: true
        Layout.preferredHeight: 48
        label: "Продлить доступ"
        iconGlyph: "shopping_bag"
        onClicked: section.home?.openTelegram()
    }
    Item { implicitHeight: 10 }
    SecondaryButton {
        Layout.fillWidth: true
        label: "У меня есть ключ"
        iconGlyph: "vpn_key"
        onClicked: section.home?.openEnterKey()
    }
}
