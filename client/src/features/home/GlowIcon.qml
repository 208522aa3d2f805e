import QtQuick
import Qor.Features.Home

// The hero card's status glyph: a halo in the colour behind a small disc with a shield.
Item {
    id: glow
    property color color: HomePalette.accent
    implicitWidth: 160
    implicitHeight: 160

    RadialGlow {
        anchors.fill: parent
        color: glow.color
        radius: 0.5
        centreAlpha: 0.32
        midAlpha: 0.08
        midStop: 0.55
    }
    RadialGlow {  // the disc's own glow: 45 %, blur 28, spread 1
        anchors.centerIn: parent
        width: 64 + 2 + 56
        height: width
        color: glow.color
        radius: 0.5
        centreAlpha: 0.45
        midAlpha: 0.45
        midStop: 33 / 61
    }
    Rectangle {
        anchors.centerIn: parent
        width: 64
        height: 64
        radius: 32
        color: "#111A16"
        border.width: 1.5
        border.color: HomePalette.alpha(glow.color, 0.55)
        HomeIcon {
            anchors.centerIn: parent
            name: "shield"
            size: 28
            color: glow.color
        }
    }
}
