// An account without a key on this device: buy one in the bot, or type its code.
import QtQuick
import QtQuick.Layouts
import Qor.Ui

ProfileCard {
    id: card
    required property var profile
    visible: card.profile.showNoKeyCard
    UiText { Layout.fillWidth: true; text: "Ключ на этом устройстве не привязан"; role: Theme.titleMedium }
    UiText {
        Layout.fillWidth: true
        text: "Купите доступ в Telegram-боте — он подтянется автоматически.\nИли введите код вручную, если у вас уже есть ключ."
        color: Theme.textSecondary
    }
    PrimaryButton { label: "Ввести ключ"; iconGlyph: Icons.key; onClicked: card.profile.openEnterKeySheet() }
}
