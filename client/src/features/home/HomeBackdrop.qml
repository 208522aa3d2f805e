import QtQuick
import Qor.Features.Home

// The page colour with a radial tint a little above the middle that follows the home
// state, easing over 520 ms when it changes.
Rectangle {
    id: backdrop
    property color tint: "#0E3D24"
    property real tintAlpha: 0.16

    color: HomePalette.page

    RadialGlow {
        anchors.fill: parent
        centerX: 0
        centerY: -0.55
        radius: 1.1
        midStop: 0.45
        color: backdrop.tint
        centreAlpha: backdrop.tintAlpha
        midAlpha: backdrop.tintAlpha * 0.33
        Behavior on color { ColorAnimation { duration: 520; easing.type: Easing.OutCubic } }
        Behavior on centreAlpha { NumberAnimation { duration: 520; easing.type: Easing.OutCubic } }
        Behavior on midAlpha { NumberAnimation { duration: 520; easing.type: Easing.OutCubic } }
    }
}
