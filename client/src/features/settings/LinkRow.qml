// A tappable row: an optional icon, the title with a second line under it, a chevron.
// Announced as a button named by its title.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Qor.Ui

AbstractButton {
    id: control
    property string title
    property string subtitle
    property string iconGlyph

    Layout.fillWidth: true
    hoverEnabled: true
    topPadding: Theme.smallGap
    bottomPadding: Theme.smallGap
    implicitHeight: Math.max(content.implicitHeight + topPadding + bottomPadding, Theme.navItemHeight)
    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.description: subtitle

    background: Rectangle {
        radius: Theme.smallRadius
        color: control.hovered ? Theme.raisedSurface : "transparent"
    }
    contentItem: RowLayout {
        id: content
        spacing: Theme.gap
        Icon {
            visible: control.iconGlyph.length > 0
            glyph: control.iconGlyph
            color: Theme.textSecondary
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            UiText { Layout.fillWidth: true; text: control.title; role: Theme.labelLarge; Accessible.ignored: true }
            UiText {
                objectName: "subtitle"
                Layout.fillWidth: true
                visible: control.subtitle.length > 0
                text: control.subtitle
                role: Theme.bodySmall
                Accessible.ignored: true
            }
        }
        Icon { glyph: Icons.chevronRight; color: Theme.textMuted }
    }
}
