import QtQuick
import QtQuick.Layouts

// The VPN error's message under the dial.
Rectangle {
    id: banner
    property string message
    implicitHeight: row.implicitHeight + 24
    radius: 12
    color: HomePalette.alpha(HomePalette.error, 0.08)
    border.color: HomePalette.alpha(HomePalette.error, 0.4)
    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 12
        spacing: 10
        HomeIcon { name: "error_outline"; color: HomePalette.error; Layout.alignment: Qt.AlignTop }
        Text {
            Layout.fillWidth: true
            text: banner.message
            wrapMode: Text.WordWrap
            font.family: HomePalette.fontFamily
            font.pixelSize: 13
            color: HomePalette.secondary
        }
    }
}
