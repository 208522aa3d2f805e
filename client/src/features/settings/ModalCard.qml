// The frame of the split-tunnel page's dialogs: a modal popup centred over the window,
// on the card surface, with its title and text above the content. Escape closes it.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts
import Qor.Ui

Popup {
    id: dialog
    property string title
    property string text
    default property alias content: body.data

    modal: true
    focus: true
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(440, (parent ? parent.width : 440) - 2 * Theme.gap)
    padding: Theme.cardPadding + Theme.tinyGap
    closePolicy: Popup.CloseOnEscape
    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.6) }
    background: Rectangle {
        color: Theme.cardSurface
        radius: Theme.radius
        border.width: Theme.hairline
        border.color: Theme.divider
    }
    contentItem: ColumnLayout {
        spacing: Theme.gap
        UiText { Layout.fillWidth: true; text: dialog.title; role: Theme.titleMedium; Accessible.role: Accessible.Heading }
        UiText { Layout.fillWidth: true; visible: dialog.text.length > 0; text: dialog.text; role: Theme.bodySmall }
        ColumnLayout { id: body; Layout.fillWidth: true; spacing: Theme.gap }
    }
}
