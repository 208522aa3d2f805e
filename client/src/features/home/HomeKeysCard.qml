import QtQuick
import QtQuick.Layouts

// "Мои ключи": the keys this device can use, with the activation's failure under them.
Rectangle {
    id: card
    required property var home
    visible: (home?.showKeys ?? false)
    implicitHeight: visible ? column.implicitHeight + 32 : 0
    radius: 16
    color: HomePalette.card
    border.color: HomePalette.hairline

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 16
        spacing: 8
        RowLayout {
            spacing: 8
            HomeIcon { name: "vpn_key"; color: HomePalette.accent }
            Text {
                text: "Мои ключи"
                font.family: HomePalette.fontFamily
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: HomePalette.primary
            }
        }
        Text {
            text: "Выберите ключ, чтобы подключиться"
            font.family: HomePalette.fontFamily
            font.pixelSize: 12
            color: HomePalette.secondary
        }
        Repeater {
            model: (card.home?.keys ?? null)
            KeyRow {
                required property int index
                required property var model
                Layout.fillWidth: true
                title: model.title
                titleIsCode: model.titleIsCode
                subtitle: model.subtitle
                connectable: model.connectable
                tap: model.tap
                trailing: model.trailing
                onTapped: card.home?.tapKey(index)
            }
        }
        RowLayout {
            visible: (card.home?.keysError ?? "").length > 0
            spacing: 8
            HomeIcon { name: "error_outline"; size: 16; color: HomePalette.error; Layout.alignment: Qt.AlignTop }
            Text {
                Layout.fillWidth: true
                text: (card.home?.keysError ?? "")
                wrapMode: Text.WordWrap
                font.family: HomePalette.fontFamily
                font.pixelSize: 12
                color: HomePalette.error
            }
        }
    }
}
