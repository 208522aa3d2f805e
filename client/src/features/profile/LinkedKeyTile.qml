// One key of the account: how it was linked, its code (a tap copies it), plan and term,
// the device it is bound to, who activated it, and its status. A tap elsewhere opens
// the key's details.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Qor.Ui

ItemDelegate {
    id: tile
    required property var profile
    required property int index
    required property string kindIcon
    required property string title
    required property string code
    required property string subtitle
    required property string device
    required property string deviceIcon
    required property string activator
    required property string pill
    required property string pillTone
    signal details(int index)

    objectName: "linkedKeyTile"
    Layout.fillWidth: true
    padding: 0
    topPadding: Theme.smallGap
    bottomPadding: Theme.smallGap
    Accessible.role: Accessible.Button
    Accessible.name: tile.title
    Accessible.description: tile.subtitle
    background: Item {}
    onClicked: tile.details(tile.index)
    contentItem: RowLayout {
        spacing: Theme.gap
        Icon { glyph: tile.kindIcon; color: Theme.textSecondary; Layout.alignment: Qt.AlignTop }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            UiText {
                Layout.fillWidth: true
                text: tile.title
                font.family: Fonts.mono
                font.letterSpacing: Theme.monoLetterSpacing
                wrapMode: Text.NoWrap
                elide: Text.ElideRight
                MouseArea {
                    anchors.fill: parent
                    enabled: tile.code.length > 0
                    cursorShape: Qt.PointingHandCursor
                    onClicked: tile.profile.copyCode(tile.code)
                }
            }
            UiText { Layout.fillWidth: true; text: tile.subtitle; role: Theme.bodySmall }
            RowLayout {
                visible: tile.device.length > 0
                spacing: Theme.tinyGap
                Icon { glyph: tile.deviceIcon; size: Theme.smallIconSize; color: Theme.textMuted }
                UiText { Layout.fillWidth: true; text: tile.device; role: Theme.bodySmall }
            }
            UiText {
                Layout.fillWidth: true
                visible: tile.activator.length > 0
                text: tile.activator
                role: Theme.bodySmall
            }
        }
        StatusChip { text: tile.pill; tone: tile.pillTone; Layout.alignment: Qt.AlignTop }
    }
}
