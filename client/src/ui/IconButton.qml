// A button that shows only a glyph; its tooltip is its name.
import QtQuick
import QtQuick.Controls.Basic
import Qor.Ui

ToolButton {
    id: control
    property string iconGlyph
    property string tip
    property color iconColor: Theme.textSecondary

    implicitWidth: Theme.navItemHeight
    implicitHeight: Theme.navItemHeight
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: tip
    ToolTip.text: tip
    ToolTip.visible: hovered
    ToolTip.delay: 500

    background: Rectangle {
        radius: Theme.smallRadius
        color: control.hovered ? Theme.raisedSurface : "transparent"
    }
    contentItem: Icon {
        glyph: control.iconGlyph
        color: control.iconColor
    }
}
