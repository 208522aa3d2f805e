// "Активные устройства": the account's sessions, one row each, with a refresh button.
import QtQuick
import QtQuick.Layouts
import Qor.Ui

ProfileCard {
    id: card
    required property var profile
    visible: card.profile.showSessions
    RowLayout {
        UiText { Layout.fillWidth: true; text: "Активные устройства"; role: Theme.titleMedium; Accessible.role: Accessible.Heading }
        IconButton { iconGlyph: "refresh"; tip: "Обновить"; onClicked: card.profile.refreshSessions() }
    }
    Spinner { visible: card.profile.sessionsState === "loading"; color: Theme.textSecondary }
    UiText {
        Layout.fillWidth: true
        visible: card.profile.sessionsState === "error"
        text: card.profile.sessionsError
        color: Theme.textSecondary
    }
    UiText {
        Layout.fillWidth: true
        visible: card.profile.sessionsState === "empty"
        text: "Нет привязанных устройств"
        color: Theme.textSecondary
    }
    Repeater {
        model: card.profile.sessions
        delegate: ColumnLayout {
            id: row
            required property int index
            required property string title
            required property string subtitle
            required property string icon
            Layout.fillWidth: true
            spacing: Theme.smallGap
            Rectangle { visible: row.index > 0; Layout.fillWidth: true; implicitHeight: Theme.hairline; color: Theme.divider }
            RowLayout {
                spacing: Theme.gap
                Icon { glyph: row.icon; color: Theme.textSecondary }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    UiText { objectName: "sessionTitle"; Layout.fillWidth: true; text: row.title }
                    UiText { Layout.fillWidth: true; text: row.subtitle; role: Theme.bodySmall }
                }
            }
        }
    }
}
