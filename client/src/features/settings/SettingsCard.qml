// A card of the settings screens: a rounded, bordered box with its title, an optional
// subtitle under it, and the content below.
import QtQuick
import QtQuick.Layouts
import Qor.Ui

Rectangle {
    id: card
    property string title
    property string subtitle
    default property alias content: body.data

    Layout.fillWidth: true
    color: Theme.cardSurface
    radius: Theme.radius
    border.width: Theme.hairline
    border.color: Theme.divider
    implicitHeight: column.implicitHeight + 2 * Theme.cardPadding
    Accessible.role: Accessible.Grouping
    Accessible.name: title

    ColumnLayout {
        id: column
        x: Theme.cardPadding
        y: Theme.cardPadding
        width: card.width - 2 * Theme.cardPadding
        spacing: Theme.smallGap
        UiText {
            Layout.fillWidth: true
            text: card.title
            role: Theme.titleMedium
            Accessible.role: Accessible.Heading
        }
        UiText {
            Layout.fillWidth: true
            visible: card.subtitle.length > 0
            text: card.subtitle
            role: Theme.bodySmall
        }
        ColumnLayout {
            id: body
            Layout.fillWidth: true
            Layout.topMargin: Theme.tinyGap
            spacing: Theme.smallGap
        }
    }
}
