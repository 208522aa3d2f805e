// A filled accent button, icon before the label. Disabled while its action is absent
// (hasAction false) or while loading, when a spinner takes the place of icon and label.
// A busy button keeps its label and shows the spinner in the icon's place, disabled.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Qor.Ui

Button {
    id: control
    property string label
    property string iconGlyph
    property bool hasAction: true
    property bool loading: false
    property bool busy: false
    property bool expand: false
    property int sidePadding: Theme.cardPadding
    property int glyphSize: Theme.iconSize

    enabled: hasAction && !loading && !busy
    text: label
    implicitHeight: Theme.buttonHeight
    implicitWidth: expand ? 0 : implicitContentWidth + 2 * sidePadding
    Layout.fillWidth: expand
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: label
    // The content is centred by equal side paddings of at least sidePadding.
    leftPadding: Math.max(sidePadding, (width - implicitContentWidth) / 2)
    rightPadding: leftPadding

    background: Rectangle {
        radius: Theme.radius
        color: control.enabled ? Theme.accent : Theme.accentDisabled
        opacity: control.down ? 0.85 : 1
    }
    contentItem: Row {
        spacing: control.glyphSize < Theme.iconSize ? Theme.tinyGap : Theme.smallGap
        Spinner {
            visible: control.busy || control.loading
            color: Theme.textMuted
            anchors.verticalCenter: parent.verticalCenter
        }
        Icon {
            glyph: control.iconGlyph
            size: control.glyphSize
            visible: control.iconGlyph.length > 0 && !control.busy && !control.loading
            color: control.enabled ? Theme.textOnAccent : Theme.textMuted
            anchors.verticalCenter: parent.verticalCenter
        }
        UiText {
            visible: !control.loading
            text: control.label
            role: Theme.labelLarge
            color: control.enabled ? Theme.textOnAccent : Theme.textMuted
            wrapMode: Text.NoWrap
            elide: Text.ElideRight
            width: Math.min(implicitWidth, control.width - 2 * control.sidePadding - control.glyphSize - parent.spacing)
            anchors.verticalCenter: parent.verticalCenter
            Accessible.ignored: true
        }
    }
}
