// A text button: its label in the accent colour (or another tone), no frame.
import QtQuick
import QtQuick.Controls.Basic
import Qor.Ui

Button {
    id: control
    property string label
    property color tone: Theme.accent
    text: label
    flat: true
    hoverEnabled: true
    padding: Theme.smallGap
    Accessible.role: Accessible.Button
    Accessible.name: label
    background: Rectangle {
        radius: Theme.smallRadius
        color: control.hovered && control.enabled ? Theme.raisedSurface : "transparent"
    }
    contentItem: UiText {
        text: control.label
        role: Theme.labelLarge
        color: control.enabled ? control.tone : Theme.textMuted
        wrapMode: Text.NoWrap
        horizontalAlignment: Text.AlignHCenter
        Accessible.ignored: true
    }
}
