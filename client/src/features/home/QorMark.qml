import QtQuick
import Qor.Features.Home

// The brand mark: "QOR" filled with a glyph rain on a 6 s loop. It animates only while
// the window is shown; the painter draws only at each 1/72 step of the loop.
Item {
    id: mark
    implicitHeight: 22
    implicitWidth: height * 2.75
    Accessible.role: Accessible.StaticText
    Accessible.name: "QOR"

    MarkPainter {
        id: painter
        anchors.fill: parent
        NumberAnimation on phase {
            from: 0
            to: 1
            duration: 6000
            loops: Animation.Infinite
            running: mark.visible && mark.Window.window !== null && mark.Window.window.visible
        }
    }
}
