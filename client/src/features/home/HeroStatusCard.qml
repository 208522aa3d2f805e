import QtQuick
import QtQuick.Layouts
import Qor.Ui

// The key-less layouts' status card; its connect button never has an action here.
Rectangle {
    id: card
    property string pill: "disconnected"
    property string title
    property string subtitle
    property color glyphColour: HomePalette.accent

    implicitHeight: column.implicitHeight + 40
    radius: 16
    color: HomePalette.card
    border.color: HomePalette.hairline

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 20
        spacing: 0
        GlowIcon { Layout.alignment: Qt.AlignHCenter; color: card.glyphColour }
        Item { implicitHeight: 14 }
        ConnectionStatePill {
            Layout.alignment: Qt.AlignHCenter
            kind: card.pill === "inactive" ? ConnectionStatePill.Kind.Inactive : ConnectionStatePill.Kind.Disconnected
        }
        Item { implicitHeight: 14 }
        Text {
            Layout.fillWidth: true
            text: card.title
            horizontalAlignment: Text.AlignHCenter
            font.family: HomePalette.fontFamily
            font.pixelSize: 22
            font.weight: Font.DemiBold
            color: HomePalette.primary
        }
        Item { implicitHeight: 6 }
        Text {
            Layout.fillWidth: true
            text: card.subtitle
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            font.family: HomePalette.fontFamily
            font.pixelSize: 14
            color: HomePalette.secondary
        }
        Item { implicitHeight: 22 }
        PrimaryButton {
            Layout.fillWidth: true
            label: "Подключиться"
            hasAction: false
        }
    }
}
