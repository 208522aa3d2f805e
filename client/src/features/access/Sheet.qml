// A modal bottom sheet: rounded top corners (radius 18), a header with the title and a
// close button, and content that scrolls when it is taller than the sheet may be (a
// fraction of the window's height). On a compact window it fills the width; on a wide
// one it is at most 560 wide, centred. Closing goes through `dismissed`, so the owner
// decides whether it may close.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Qor.Ui

Popup {
    id: sheet
    property string title
    property real maxHeightFraction: 0.85
    property string closeTip: "Закрыть"
    property bool dismissOnOutside: true
    default property alias content: column.data
    signal dismissed()

    readonly property Item host: parent
    readonly property bool compact: Breakpoints.isCompact(host ? host.width : 0)
    readonly property real maxHeight: (host ? host.height : 0) * maxHeightFraction

    parent: Overlay.overlay
    modal: true
    focus: true
    closePolicy: Popup.NoAutoClose
    padding: 0
    width: host ? (compact ? host.width : Math.min(560, host.width - 2 * Theme.gap)) : 0
    height: Math.min(maxHeight, header.implicitHeight + column.implicitHeight + 2 * Theme.cardPadding)
    x: host ? (host.width - width) / 2 : 0
    y: host ? host.height - height : 0

    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.55)
        MouseArea {
            anchors.fill: parent
            onClicked: if (sheet.dismissOnOutside) sheet.dismissed()
        }
    }

    background: Item {
        Rectangle {
            anchors.fill: parent
            radius: 18
            color: Theme.cardSurface
            border.width: Theme.hairline
            border.color: Theme.divider
        }
        // Square bottom corners: only the top ones are rounded.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 18
            color: Theme.cardSurface
        }
    }

    contentItem: Item {
        Accessible.role: Accessible.Dialog
        Accessible.name: sheet.title
        Keys.onEscapePressed: sheet.dismissed()
        RowLayout {
            id: header
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.leftMargin: Theme.cardPadding + Theme.tinyGap
            anchors.rightMargin: Theme.smallGap
            anchors.topMargin: Theme.smallGap
            spacing: Theme.smallGap
            UiText {
                Layout.fillWidth: true
                text: sheet.title
                role: Theme.titleMedium
                Accessible.role: Accessible.Heading
            }
            IconButton {
                objectName: "sheetClose"
                iconGlyph: Icons.close
                tip: sheet.closeTip
                onClicked: sheet.dismissed()
            }
        }
        Flickable {
            id: scroller
            anchors.top: header.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            clip: true
            contentWidth: width
            contentHeight: column.implicitHeight + 2 * Theme.cardPadding
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            ColumnLayout {
                id: column
                x: Theme.cardPadding + Theme.tinyGap
                y: Theme.smallGap
                width: scroller.width - 2 * x
                spacing: Theme.gap
            }
        }
    }
}
