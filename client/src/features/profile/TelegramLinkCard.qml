// The linked Telegram account and how many keys come back after a reinstall.
import QtQuick
import QtQuick.Layouts
import Qor.Ui

ProfileCard {
    id: card
    required property var profile
    visible: card.profile.showTelegramCard
    RowLayout {
        spacing: Theme.gap
        Rectangle {
            implicitWidth: 40
            implicitHeight: 40
            radius: Theme.smallRadius
            color: Qt.rgba(Theme.telegram.r, Theme.telegram.g, Theme.telegram.b, 0.14)
            Icon { anchors.centerIn: parent; glyph: "send"; color: Theme.telegram }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            UiText { objectName: "telegramTitle"; Layout.fillWidth: true; text: card.profile.telegramTitle; role: Theme.titleMedium }
            UiText { objectName: "telegramSubtitle"; Layout.fillWidth: true; text: card.profile.telegramSubtitle; role: Theme.bodySmall }
        }
        SecondaryButton { label: "Сменить"; onClicked: card.profile.openTelegramSheet() }
    }
}
