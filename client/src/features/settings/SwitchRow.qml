// A row with a title (and a line under it) and a switch named by that title. The switch
// shows `checked` as the model says; a toggle asks the model, and the switch then follows
// what the model reports, so a refused change snaps back.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Qor.Ui

Item {
    id: row
    property string title
    property string subtitle
    property bool checked: false
    property bool switchEnabled: true
    signal toggled(bool on)

    Layout.fillWidth: true
    implicitHeight: Math.max(layout.implicitHeight, Theme.navItemHeight)

    RowLayout {
        id: layout
        anchors.fill: parent
        spacing: Theme.gap
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            UiText {
                Layout.fillWidth: true
                text: row.title
                color: row.switchEnabled ? Theme.textPrimary : Theme.textMuted
                Accessible.ignored: true
            }
            UiText {
                Layout.fillWidth: true
                visible: row.subtitle.length > 0
                text: row.subtitle
                role: Theme.bodySmall
            }
        }
        Switch {
            id: toggle
            objectName: "switch"
            checked: row.checked
            enabled: row.switchEnabled
            Accessible.name: row.title
            onToggled: {
                row.toggled(checked)
                checked = Qt.binding(() => row.checked)
            }
            indicator: Rectangle {
                implicitWidth: 44
                implicitHeight: 24
                x: toggle.leftPadding
                y: (toggle.height - height) / 2
                radius: height / 2
                color: toggle.checked ? (toggle.enabled ? Theme.accent : Theme.accentDisabled) : Theme.raisedSurface
                border.width: toggle.checked ? 0 : Theme.hairline
                border.color: Theme.divider
                Rectangle {
                    width: 18
                    height: 18
                    radius: 9
                    y: 3
                    x: toggle.checked ? parent.width - width - 3 : 3
                    color: toggle.checked ? Theme.textOnAccent : (toggle.enabled ? Theme.textSecondary : Theme.textMuted)
                }
            }
        }
    }
}
