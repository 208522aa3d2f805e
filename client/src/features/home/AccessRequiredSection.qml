import QtQuick
import QtQuick.Layouts
import Qor.Ui

ColumnLayout {
    id: section
    required property var home
    spacing: 12
    Text {
        Layout.fillWidth: true
        text: (section.home?.accessCaption ?? "")
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        font.family: HomePalette.fontFamily
        font.pixelSize: 14
        color: HomePalette.secondary
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 12
        SecondaryButton {
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            label: "Ввести ключ"
            iconGlyph: "vpn_key"
            onClicked: section.home?.openEnterKey()
        }
        SecondaryButton {
            visible: (section.home?.showLogin ?? false)
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            label: "Войти в аккаунт"
            iconGlyph: "login"
            onClicked: section.home?.openAccountLogin()
        }
    }
}
