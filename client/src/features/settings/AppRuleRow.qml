// One application rule: a generic application icon, the label, the id under it when it
// differs from the label, and a button that removes the rule.
import QtQuick
import QtQuick.Layouts
import Qor.Ui

RowLayout {
    id: row
    property string label
    property string appId
    property bool showId: false
    signal remove()

    Layout.fillWidth: true
    spacing: Theme.gap
    Rectangle {
        implicitWidth: 32
        implicitHeight: 32
        radius: Theme.smallRadius
        color: Theme.raisedSurface
        Icon { anchors.centerIn: parent; glyph: Icons.program; color: Theme.textSecondary; size: Theme.smallIconSize + 2 }
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 0
        UiText { Layout.fillWidth: true; text: row.label; wrapMode: Text.NoWrap; elide: Text.ElideRight }
        UiText {
            Layout.fillWidth: true
            visible: row.showId
            text: row.appId
            role: Theme.bodySmall
            wrapMode: Text.NoWrap
            elide: Text.ElideRight
        }
    }
    IconButton {
        objectName: "removeApp"
        iconGlyph: Icons.close
        tip: "Убрать " + row.label
        onClicked: row.remove()
    }
}
