// A session without an account: reinstalling would lose the key unless Telegram is linked.
import QtQuick
import QtQuick.Layouts
import Qor.Ui

ProfileCard {
    id: card
    required property var profile
    visible: card.profile.showNonTgWarning
    border.color: Qt.rgba(Theme.warningTone.r, Theme.warningTone.g, Theme.warningTone.b, 0.45)
    RowLayout {
        spacing: Theme.smallGap
        Icon { glyph: "warning"; color: Theme.warningTone }
        UiText { Layout.fillWidth: true; text: "Сессия не привязана к Telegram"; role: Theme.titleMedium }
    }
    UiText {
        Layout.fillWidth: true
        text: "Если переустановишь приложение, для восстановления доступа придётся ввести код ключа вручную. Войди через Telegram — ключи будут восстанавливаться автоматически."
        color: Theme.textSecondary
    }
    PrimaryButton { label: "Войти через Telegram"; onClicked: card.profile.openTelegramSheet() }
}
