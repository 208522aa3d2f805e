// A question with "Отмена" and a confirming button; `confirmed` when that is pressed.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Qor.Ui
import Qor.Features.Access

Popup {
    id: dialog
    property string title
    property string text
    property string confirmLabel
    property color confirmTone: Theme.accent
    signal confirmed()

    parent: Overlay.overlay
    modal: true
    focus: true
    width: Math.min(420, (parent ? parent.width : 420) - 2 * Theme.gap)
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    padding: Theme.cardPadding + Theme.tinyGap
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.55) }
    background: Rectangle {
        radius: 18
        color: Theme.cardSurface
        border.width: Theme.hairline
        border.color: Theme.divider
    }
    contentItem: ColumnLayout {
        Accessible.role: Accessible.Dialog
        Accessible.name: dialog.title
        spacing: Theme.gap
        UiText { Layout.fillWidth: true; text: dialog.title; role: Theme.titleMedium; Accessible.role: Accessible.Heading }
        UiText { Layout.fillWidth: true; text: dialog.text; color: Theme.textSecondary }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            TextLink { label: "Отмена"; tone: Theme.textSecondary; onClicked: dialog.close() }
            TextLink {
                objectName: "confirmButton"
                label: dialog.confirmLabel
                tone: dialog.confirmTone
                onClicked: {
                    dialog.close()
                    dialog.confirmed()
                }
            }
        }
    }
}
