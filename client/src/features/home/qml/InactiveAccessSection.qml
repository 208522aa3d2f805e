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
        text: "Продлить доступ"
        iconName: "shopping_bag"
        onClicked: section.home?.openTelegram()
    }
    Item { implicitHeight: 10 }
    SecondaryButton {
        Layout.fillWidth: true
        text: "У меня есть ключ"
        iconName: "vpn_key"
        onClicked: section.home?.openEnterKey()
    }
}
