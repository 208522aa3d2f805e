import QtQuick

// One cell of the metrics card: glyph and value above a small caption.
Item {
    id: cell
    property string glyph
    property string value
    property string caption
    property color valueColour: HomePalette.primary
    property bool tappable: false
    signal tapped()

    implicitHeight: column.implicitHeight + 20
    Accessible.role: tappable ? Accessible.Button : Accessible.StaticText
    Accessible.name: caption + " " + value
    Accessible.onPressAction: if (tappable) cell.tapped()

    Column {
        id: column
        anchors.centerIn: parent
        spacing: 4
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 4
            HomeIcon { name: cell.glyph; size: 12; color: HomePalette.muted; anchors.verticalCenter: parent.verticalCenter }
            Text {
                text: cell.value
                font.family: HomePalette.fontFamily
                font.pixelSize: 14
                color: cell.valueColour
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: cell.caption
            font.family: HomePalette.fontFamily
            font.pixelSize: 9
            font.letterSpacing: 0.9
            color: HomePalette.muted
        }
    }
    MouseArea {
        anchors.fill: parent
        enabled: cell.tappable
        onClicked: cell.tapped()
    }
}
