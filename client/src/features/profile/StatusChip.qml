// A status word in a pill, in the colour of what it says: "accent", "warning", "error"
// or "idle".
import QtQuick
import Qor.Ui

Rectangle {
    id: chip
    property string text
    property string tone: "idle"
    readonly property color toneColour: tone === "accent" ? Theme.accent : tone === "warning" ? Theme.warningTone
                                      : tone === "error" ? Theme.errorTone : Theme.textSecondary
    implicitWidth: label.implicitWidth + 2 * Theme.smallGap + 2
    implicitHeight: label.implicitHeight + Theme.tinyGap * 2
    radius: height / 2
    color: Qt.rgba(toneColour.r, toneColour.g, toneColour.b, 0.14)
    UiText {
        id: label
        anchors.centerIn: parent
        text: chip.text
        role: Theme.bodySmall
        color: chip.toneColour
        wrapMode: Text.NoWrap
    }
}
