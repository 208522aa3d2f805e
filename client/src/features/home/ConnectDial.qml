import QtQuick
import Qor.Features.Home

// The connect dial: a 200 px square that takes taps anywhere, announced as a button by
// what a press would do. The seal (780 ms) fills the ring when the tunnel comes up and
// empties it when it goes; the loop (2600 ms) spins the connecting arc and pulses the
// connected disc. Neither runs while the window is hidden, and the loop runs only in the
// two states that show it.
Item {
    id: dial
    property string status: "idle"      // idle, connecting, connected, error
    property string accessibleName: "Подключить VPN"
    signal tapped()

    readonly property bool shown: visible && Window.window !== null && Window.window.visible
    readonly property bool connected: status === "connected"

    implicitWidth: 200
    implicitHeight: 200
    activeFocusOnTab: true

    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    Accessible.onPressAction: dial.tapped()
    Keys.onSpacePressed: dial.tapped()
    Keys.onReturnPressed: dial.tapped()

    property real seal: connected ? 1 : 0
    Behavior on seal {
        enabled: dial.shown
        NumberAnimation { duration: 780 }
    }

    property real loop: 0
    // The connected disc's pulse, moved in whole-pixel steps of its diameter: the view
    // redraws the disc only when it visibly grows or shrinks, not on every animation tick.
    readonly property real pulse: connected ? Math.round((1 + 0.03 * Math.sin(2 * Math.PI * loop)) * 132) / 132 : 1
    NumberAnimation on loop {
        from: 0
        to: 1
        duration: 2600
        loops: Animation.Infinite
        running: dial.shown && (dial.status === "connecting" || dial.status === "connected")
    }

    DialPainter {
        anchors.fill: parent
        status: dial.status
        seal: dial.seal
        loop: dial.status === "connecting" ? dial.loop : 0
    }

    DialDisc {
        anchors.centerIn: parent
        width: 132 + 80
        height: 132 + 80
        discSize: 132
        connected: dial.connected
        scale: dial.pulse
    }

    HomeIcon {
        anchors.centerIn: parent
        name: "power_settings_new"
        size: 39.6
        color: dial.connected ? HomePalette.accent : HomePalette.muted
        scale: dial.pulse
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: dial.tapped()
    }
}
