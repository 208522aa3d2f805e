// One domain rule as a chip: an icon by kind (exact: link, suffix: tree, regex: code),
// the pattern on one line at most 220 px wide, the kind as a tooltip, a delete button.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Qor.Ui

Rectangle {
    id: chip
    property string pattern
    property string kind
    property string tooltip
    signal remove()

    implicitHeight: 34
    implicitWidth: content.implicitWidth + Theme.smallGap + Theme.tinyGap
    radius: Theme.pillRadius
    color: Theme.raisedSurface
    border.width: Theme.hairline
    border.color: Theme.divider
    Accessible.role: Accessible.StaticText
    Accessible.name: pattern
    Accessible.description: tooltip

    HoverHandler { id: hover }
    ToolTip.text: chip.tooltip
    ToolTip.visible: hover.hovered
    ToolTip.delay: 500

    RowLayout {
        id: content
        anchors.verticalCenter: parent.verticalCenter
        x: Theme.smallGap + Theme.tinyGap
        spacing: Theme.tinyGap
        Icon {
            glyph: chip.kind === "exact" ? Icons.link : chip.kind === "regex" ? Icons.code : Icons.tree
            size: Theme.smallIconSize
            color: Theme.accent
        }
        UiText {
            Layout.maximumWidth: 220
            text: chip.pattern
            wrapMode: Text.NoWrap
            elide: Text.ElideRight
            Accessible.ignored: true
        }
        IconButton {
            objectName: "removeDomain"
            implicitWidth: 28
            implicitHeight: 28
            iconGlyph: Icons.close
            tip: "Удалить " + chip.pattern
            onClicked: chip.remove()
        }
    }
}
