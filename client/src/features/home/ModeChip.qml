import QtQuick
import QtQuick.Controls.Basic

// A mode pill: glyphs, label and an info glyph whose tap shows the tooltip for 6 s.
Rectangle {
    id: chip
    property string label
    property string tooltip
    property string glyphs
    property color tone: HomePalette.accent

    implicitWidth: row.implicitWidth + 20
    implicitHeight: 28
    radius: 14
    color: HomePalette.alpha(tone, 0.08)
    border.width: 1
    border.color: HomePalette.alpha(tone, 0.3)

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 4
        Repeater {
            model: chip.glyphs.length > 0 ? chip.glyphs.split(" ") : []
            HomeIcon { name: modelData; size: 14; color: chip.tone; anchors.verticalCenter: parent.verticalCenter }
        }
        Text {
            text: chip.label
            font.family: HomePalette.fontFamily
            font.pixelSize: 12
            color: HomePalette.secondary
            anchors.verticalCenter: parent.verticalCenter
        }
        HomeIcon {
            id: info
            name: "info_outline"
            size: 14
            color: HomePalette.muted
            anchors.verticalCenter: parent.verticalCenter
            Accessible.ignored: false
            Accessible.role: Accessible.Button
            Accessible.name: chip.label
            Accessible.description: chip.tooltip
            MouseArea {
                anchors.fill: parent
                anchors.margins: -6
                onClicked: tip.visible = true
            }
        }
    }
    ToolTip {
        id: tip
        y: chip.height + 4
        timeout: 6000
        width: Math.min(300, chip.Window.window ? chip.Window.window.width - 32 : 300)
        contentItem: Text {
            text: chip.tooltip
            wrapMode: Text.WordWrap
            font.family: HomePalette.fontFamily
            font.pixelSize: 12
            color: HomePalette.primary
        }
        background: Rectangle { color: HomePalette.raised; radius: 8; border.color: HomePalette.hairline }
    }
}
