import QtQuick
import QtQuick.Layouts

Rectangle {
    id: panel
    property string expiryText
    implicitHeight: row.implicitHeight + 28
    radius: 14
    color: HomePalette.alpha(HomePalette.error, 0.08)
    border.color: HomePalette.alpha(HomePalette.error, 0.4)
    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 14
        spacing: 12
        HomeIcon { name: "warning_amber"; color: HomePalette.error; Layout.alignment: Qt.AlignTop }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            Text {
                text: "Ваш доступ истёк"
                font.family: HomePalette.fontFamily
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: HomePalette.error
            }
            Text {
                text: panel.expiryText
                font.family: HomePalette.fontFamily
                font.pixelSize: 13
                color: HomePalette.primary
            }
            Text {
                Layout.fillWidth: true
                text: "После истечения срока VPN не работает до продления подписки"
                wrapMode: Text.WordWrap
                font.family: HomePalette.fontFamily
                font.pixelSize: 12
                color: HomePalette.secondary
            }
        }
    }
}
