// A card of the profile screen: the card surface with its content in a column. A card
// that is not shown takes no space.
import QtQuick
import QtQuick.Layouts
import Qor.Ui

Rectangle {
    id: card
    default property alias content: column.data
    property alias spacing: column.spacing
    Layout.fillWidth: true
    implicitHeight: visible ? column.implicitHeight + 2 * Theme.cardPadding : 0
    color: Theme.cardSurface
    radius: Theme.radius
    border.width: Theme.hairline
    border.color: Theme.divider
    ColumnLayout {
        id: column
        x: Theme.cardPadding
        y: Theme.cardPadding
        width: card.width - 2 * Theme.cardPadding
        spacing: Theme.smallGap
    }
}
