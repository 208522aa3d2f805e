// An outlined button on the card surface; its content turns muted when disabled.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Qor.Ui

Button {
    id: control
    property string label
    property string iconGlyph
    property color iconColor: Theme.textPrimary
    property bool expand: false
    property int sidePadding: Theme.cardPadding

    text: label
    implicitHeight: Theme.buttonHeight
    implicitWidth: implicitContentWidth + 2 * sidePadding
    Layout.fillWidth: expand
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: label
    leftPadding: Math.max(sidePadding, (width - implicitContentWidth) / 2)
    rightPadding: leftPadding

    background: Rectangle {
        radius: Theme.radius
        color: control.down ? Theme.raisedSurface : Theme.cardSurface
        border.width: Theme.hairline
        border.color: Theme.divider
    }
    contentItem: Row {
        spacing: Theme.smallGap
        Icon {
            glyph: control.iconGlyph
            visible: control.iconGlyph.length > 0
            color: control.enabled ? control.iconColor : Theme.textMuted
            anchors.verticalCenter: parent.verticalCenter
        }
        UiText {
            text: control.label
            role: Theme.labelLarge
            color: control.enabled ? Theme.textPrimary : Theme.textMuted
            wrapMode: Text.NoWrap
            elide: Text.ElideRight
            width: Math.min(implicitWidth, control.width - 2 * control.sidePadding
                            - (control.iconGlyph.length > 0 ? Theme.iconSize + parent.spacing : 0))
            anchors.verticalCenter: parent.verticalCenter
            Accessible.ignored: true
        }
    }
}
