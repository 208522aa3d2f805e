// One sidebar entry: icon and label; the selected one on a highlighted row, semibold.
import QtQuick
import QtQuick.Controls.Basic
import Qor.Ui

ItemDelegate {
    id: item
    property string iconGlyph
    property string label
    property bool selected: false

    objectName: "navItem"
    text: label
    implicitHeight: Theme.navItemHeight
    checkable: false
    highlighted: selected
    hoverEnabled: true
    Accessible.role: Accessible.PageTab
    Accessible.name: label
    Accessible.selected: selected

    background: Rectangle {
        radius: Theme.smallRadius
        color: item.selected ? Theme.selectedRow : (item.hovered ? Theme.cardSurface : "transparent")
    }
    contentItem: Row {
        spacing: Theme.gap
        leftPadding: Theme.tinyGap
        Icon {
            glyph: item.iconGlyph
            color: item.selected ? Theme.accent : Theme.textSecondary
            anchors.verticalCenter: parent.verticalCenter
        }
        UiText {
            text: item.label
            role: item.selected ? Theme.labelLarge : Theme.bodyMedium
            color: item.selected ? Theme.textPrimary : Theme.textSecondary
            wrapMode: Text.NoWrap
            anchors.verticalCenter: parent.verticalCenter
            Accessible.ignored: true
        }
    }
}
