// "Мои ключи": the account's keys from the catalog, then the keys activated only on this
// device, the stale-list hint after a server failure, and the bot's full list.
import QtQuick
import QtQuick.Layouts
import Qor.Ui
import Qor.Features.Access

ProfileCard {
    id: card
    required property var profile
    signal details(int index)
    RowLayout {
        UiText { Layout.fillWidth: true; text: "Мои ключи"; role: Theme.titleMedium; Accessible.role: Accessible.Heading }
        IconButton { iconGlyph: "refresh"; tip: "Обновить"; onClicked: card.profile.refreshCatalog() }
    }
    RowLayout {
        visible: card.profile.keysState === "loading"
        spacing: Theme.smallGap
        Spinner { color: Theme.textSecondary }
        UiText { text: "Загружаем ключи…"; role: Theme.bodySmall }
    }
    RowLayout {
        visible: card.profile.keysState === "error"
        UiText { objectName: "keysError"; Layout.fillWidth: true; text: card.profile.keysError; color: Theme.textSecondary }
        TextLink { label: "Повторить"; onClicked: card.profile.refreshLinkedKeys() }
    }
    UiText {
        Layout.fillWidth: true
        visible: card.profile.keysState === "empty"
        text: "У вас пока нет привязанных ключей. Откройте Telegram-бот, чтобы купить ключ или добавить существующий."
        color: Theme.textSecondary
    }
    Repeater {
        model: card.profile.keysState === "list" ? card.profile.serverKeys : null
        delegate: ColumnLayout {
            id: serverRow
            required property int index
            required property var model
            Layout.fillWidth: true
            spacing: 0
            Rectangle { visible: serverRow.index > 0; Layout.fillWidth: true; implicitHeight: Theme.hairline; color: Theme.divider }
            LinkedKeyTile {
                profile: card.profile
                index: serverRow.index
                kindIcon: serverRow.model.icon
                title: serverRow.model.title
                code: serverRow.model.code
                subtitle: serverRow.model.subtitle
                device: serverRow.model.device
                deviceIcon: serverRow.model.deviceIcon
                activator: serverRow.model.activator
                pill: serverRow.model.pill
                pillTone: serverRow.model.pillTone
                onDetails: (i) => card.details(i)
            }
        }
    }
    UiText {
        visible: card.profile.keysState === "list" && card.profile.localKeys.count > 0
        Layout.topMargin: Theme.smallGap
        text: "Активированы на этом устройстве"
        role: Theme.labelLarge
        color: Theme.textSecondary
    }
    Repeater {
        model: card.profile.keysState === "list" ? card.profile.localKeys : null
        delegate: RowLayout {
            id: localRow
            required property string title
            required property string code
            objectName: "localKeyTile"
            Layout.fillWidth: true
            spacing: Theme.gap
            Icon { glyph: "vpn_key"; color: Theme.textMuted }
            UiText {
                Layout.fillWidth: true
                text: localRow.title
                font.family: Fonts.mono
                font.letterSpacing: Theme.monoLetterSpacing
                wrapMode: Text.NoWrap
                elide: Text.ElideRight
            }
            StatusChip { text: "оффлайн"; tone: "idle" }
            IconButton {
                visible: localRow.code.length > 0
                iconGlyph: Icons.copy
                tip: "Скопировать код"
                onClicked: card.profile.copyCode(localRow.code)
            }
        }
    }
    RowLayout {
        visible: card.profile.keysStale
        UiText { Layout.fillWidth: true; text: "Список может быть неактуален — нет связи с сервером."; role: Theme.bodySmall }
        TextLink { label: "Обновить"; onClicked: card.profile.refreshCatalog() }
    }
    TextLink { label: "Открыть полный список в боте"; onClicked: card.profile.openBotKeys() }
}
