// The wide window's navigation: brand, the tabs, the update button and the footer.
import QtQuick
import QtQuick.Layouts
import Qor.Ui
import Qor.App

Rectangle {
    id: sidebar
    required property Router router
    required property UpdateButtonModel update
    required property AppActions actions
    color: Theme.navBackground

    Rectangle {
        anchors.right: parent.right
        width: Theme.hairline
        height: parent.height
        color: Theme.divider
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: Theme.navPadding
        spacing: Theme.tinyGap
        Brand { Layout.fillWidth: true; Layout.bottomMargin: Theme.gap }
        Repeater {
            model: sidebar.router.entries
            SidebarItem {
                required property NavEntry modelData
                Layout.fillWidth: true
                iconGlyph: Icons[modelData.icon]
                label: modelData.label
                selected: modelData.selected
                onClicked: modelData.open()
            }
        }
        Item { Layout.fillHeight: true }
        SidebarUpdateButton {
            objectName: "_SidebarUpdateButton"
            Layout.fillWidth: true
            model: sidebar.update
        }
        Footer { Layout.fillWidth: true; actions: sidebar.actions }
    }
}
