// The app's one snack bar, bound to the snack-bar model: a spinner when busy, the text,
// the action when there is one, and a close button. It only shows what the model says.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Qor.Ui

Rectangle {
    id: bar
    property string message
    property bool busy: false
    property string actionLabel
    signal actionTriggered()
    signal dismissed()

    color: Theme.raisedSurface
    radius: Theme.smallRadius
    border.width: Theme.hairline
    border.color: Theme.divider
    implicitHeight: Math.max(Theme.buttonHeight, row.implicitHeight + 2 * Theme.gap)
    Accessible.role: Accessible.AlertMessage
    Accessible.name: message

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: Theme.cardPadding
        anchors.rightMargin: Theme.tinyGap
        spacing: Theme.gap
        Spinner { visible: bar.busy; color: Theme.accent }
        UiText {
            Layout.fillWidth: true
            text: bar.message
            role: Theme.bodyMedium
            Accessible.ignored: true
        }
        Button {
            id: action
            visible: bar.actionLabel.length > 0
            text: bar.actionLabel
            flat: true
            Accessible.role: Accessible.Button
            Accessible.name: bar.actionLabel
            onClicked: bar.actionTriggered()
            background: Item {}
            contentItem: UiText {
                text: action.text
                role: Theme.labelLarge
                color: Theme.accent
                wrapMode: Text.NoWrap
                Accessible.ignored: true
            }
        }
        IconButton {
            iconGlyph: Icons.close
            tip: "Закрыть"
            onClicked: bar.dismissed()
        }
    }
}
