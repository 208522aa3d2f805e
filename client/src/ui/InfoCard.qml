// A card: the icon in an accent-tinted square, then the title above the body text.
import QtQuick
import QtQuick.Layouts
import Qor.Ui

Rectangle {
    id: card
    property string iconGlyph
    property string title
    property string body

    color: Theme.cardSurface
    radius: Theme.radius
    border.width: Theme.hairline
    border.color: Theme.divider
    implicitHeight: row.implicitHeight + 2 * Theme.cardPadding
    implicitWidth: row.implicitWidth + 2 * Theme.cardPadding
    Accessible.role: Accessible.Grouping
    Accessible.name: title

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: Theme.cardPadding
        spacing: Theme.gap
        Rectangle {
            implicitWidth: Theme.buttonHeight - Theme.gap
            implicitHeight: implicitWidth
            radius: Theme.smallRadius
            color: Theme.accentTint
            Icon { anchors.centerIn: parent; glyph: card.iconGlyph; color: Theme.accent }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Theme.tinyGap
            UiText { Layout.fillWidth: true; text: card.title; role: Theme.titleMedium }
            UiText { Layout.fillWidth: true; text: card.body; role: Theme.bodySmall }
        }
    }
}
