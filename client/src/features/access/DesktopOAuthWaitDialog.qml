// The wait for a sign-in in the browser: not dismissed by a click outside; "Отмена"
// ends the wait as cancelled.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Qor.Ui
import Qor.Features.Access

Popup {
    id: dialog
    required property OAuthWaitModel model
    objectName: "DesktopOAuthWaitDialog"
    parent: Overlay.overlay
    modal: true
    focus: true
    closePolicy: Popup.NoAutoClose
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
        Accessible.name: dialog.model.title
        spacing: Theme.gap
        Keys.onEscapePressed: dialog.model.cancel()
        UiText { Layout.fillWidth: true; text: dialog.model.title; role: Theme.titleMedium; Accessible.role: Accessible.Heading }
        Spinner { color: Theme.accent; Layout.alignment: Qt.AlignHCenter }
        UiText { Layout.fillWidth: true; text: dialog.model.text; color: Theme.textSecondary }
        TextLink {
            Layout.alignment: Qt.AlignRight
            label: "Отмена"
            onClicked: dialog.model.cancel()
        }
    }
}
