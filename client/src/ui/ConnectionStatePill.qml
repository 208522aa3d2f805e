// A pill with a dot and the kind's label, both in the kind's colour.
import QtQuick
import Qor.Ui

Rectangle {
    id: pill
    enum Kind { Disconnected, Inactive, Expired, Connecting, Connected }
    property int kind: ConnectionStatePill.Kind.Disconnected

    readonly property var labels: ["Отключено", "Доступ не активен", "Доступ истёк", "Подключение…", "Подключено"]
    readonly property var colors: [Theme.idle, Theme.warningTone, Theme.errorTone, Theme.accent, Theme.accent]
    readonly property color tone: colors[kind]

    implicitHeight: label.implicitHeight + Theme.smallGap
    implicitWidth: row.implicitWidth + 2 * Theme.gap
    radius: height / 2
    color: Qt.rgba(tone.r, tone.g, tone.b, 0.12)
    border.width: Theme.hairline
    border.color: Qt.rgba(tone.r, tone.g, tone.b, 0.35)
    Accessible.role: Accessible.StaticText
    Accessible.name: label.text

    Row {
        id: row
        anchors.centerIn: parent
        spacing: Theme.smallGap
        Rectangle {
            width: Theme.dot; height: Theme.dot; radius: Theme.dot / 2
            color: pill.tone
            anchors.verticalCenter: parent.verticalCenter
        }
        UiText {
            id: label
            text: pill.labels[pill.kind]
            role: Theme.bodySmall
            color: pill.tone
            wrapMode: Text.NoWrap
            Accessible.ignored: true
        }
    }
}
