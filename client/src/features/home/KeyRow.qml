import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// One key of the home list; what a tap does was decided by the view model.
Rectangle {
    id: row
    property string title
    property bool titleIsCode
    property string subtitle
    property bool connectable
    property string tap: "none"
    property string trailing: "none"
    signal tapped()

    implicitHeight: layout.implicitHeight + 24
    radius: 12
    color: HomePalette.raised
    border.width: 1
    border.color: connectable ? HomePalette.alpha(HomePalette.accent, 0.45) : HomePalette.hairline

    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.description: subtitle
    Accessible.onPressAction: if (row.tap !== "none") row.tapped()

    RowLayout {
        id: layout
        anchors.fill: parent
        anchors.margins: 12
        spacing: 10
        HomeIcon { name: "vpn_key"; color: row.connectable ? HomePalette.accent : HomePalette.muted }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                Layout.fillWidth: true
                text: row.title
                elide: Text.ElideRight
                font.family: row.titleIsCode ? HomePalette.monoFamily : HomePalette.fontFamily
                font.letterSpacing: row.titleIsCode ? 0.4 : 0
                font.pixelSize: 14
                color: row.connectable ? HomePalette.primary : HomePalette.secondary
            }
            Text {
                Layout.fillWidth: true
                text: row.subtitle
                elide: Text.ElideRight
                font.family: HomePalette.fontFamily
                font.pixelSize: 12
                color: HomePalette.muted
            }
        }
        BusyIndicator {
            visible: row.trailing === "spinner"
            running: visible
            implicitWidth: 18
            implicitHeight: 18
        }
        Row {
            visible: row.trailing === "connect"
            spacing: 2
            HomeIcon { name: "bolt"; size: 16; color: HomePalette.accent }
            Text { text: "Подключить"; font.family: HomePalette.fontFamily; font.pixelSize: 13; font.weight: Font.DemiBold; color: HomePalette.accent }
        }
        Text {
            visible: row.trailing === "renew" || row.trailing === "revoked"
            text: row.trailing === "renew" ? "Продлить" : "Отозван"
            font.family: HomePalette.fontFamily
            font.pixelSize: 13
            font.weight: row.trailing === "renew" ? Font.DemiBold : Font.Normal
            color: row.trailing === "renew" ? HomePalette.accent : HomePalette.muted
        }
    }
    MouseArea {
        anchors.fill: parent
        enabled: row.tap !== "none"
        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: row.tapped()
    }
}
