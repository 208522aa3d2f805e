import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Qor.Ui

ColumnLayout {
    id: layout
    required property var home
    spacing: 20
    HeroStatusCard {
        Layout.fillWidth: true
        pill: (layout.home?.heroPill ?? "")
        title: (layout.home?.heroTitle ?? "")
        subtitle: (layout.home?.heroSubtitle ?? "")
        glyphColour: HomePalette.role((layout.home?.heroGlyphColour ?? ""))
    }
    HomeKeysCard { Layout.fillWidth: true; home: layout.home }
    InactiveAccessSection { Layout.fillWidth: true; home: layout.home }
    InfoCard {
        Layout.fillWidth: true
        iconGlyph: "info_outline"
        title: "Без активного доступа VPN не работает"
        body: "Ссылка на оплату приходит в Telegram. Расскажем, как переоформить и активировать доступ."
    }
    ExpiredPanel {
        Layout.fillWidth: true
        visible: (layout.home?.showExpiredPanel ?? false)
        expiryText: (layout.home?.expiryText ?? "")
    }
    AbstractButton {
        id: switchAccount
        Layout.alignment: Qt.AlignHCenter
        text: "Сменить аккаунт"
        Accessible.name: text
        onClicked: layout.home?.switchAccount()
        contentItem: Row {
            spacing: 6
            HomeIcon { name: "logout"; size: 14; color: HomePalette.secondary; anchors.verticalCenter: parent.verticalCenter }
            Text {
                text: switchAccount.text
                font.family: HomePalette.fontFamily
                font.pixelSize: 14
                color: HomePalette.secondary
            }
        }
        background: Item {}
    }
    SecondaryButton {
        Layout.fillWidth: true
        label: "Открыть Telegram-бота"
        iconGlyph: "send"
        iconColor: HomePalette.telegram
        onClicked: layout.home?.openTelegram()
    }
    HomeTagline { Layout.fillWidth: true }
}
