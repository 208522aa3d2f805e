// The compact window's navigation: the tabs side by side, labels always shown, the
// selected one marked by the accent indicator.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Qor.Ui
import Qor.App

Rectangle {
    id: nav
    required property Router router
    color: Theme.navBackground

    Rectangle { width: parent.width; height: Theme.hairline; color: Theme.divider }

    RowLayout {
        anchors.fill: parent
        spacing: 0
        Repeater {
            model: nav.router.entries
            ItemDelegate {
                id: destination
                required property NavEntry modelData
                readonly property bool selected: modelData.bottomSelected
                objectName: "navItem"
                highlighted: selected
                // Equal shares of the bar.
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 1
                padding: 0
                text: modelData.label
                Accessible.role: Accessible.PageTab
                Accessible.name: modelData.label
                Accessible.selected: selected
                onClicked: modelData.open()
                background: Item {}
                contentItem: Item {
                    Column {
                        anchors.centerIn: parent
                        spacing: Theme.tinyGap
                        Rectangle {
                            width: Theme.indicatorWidth
                            height: Theme.indicatorHeight
                            radius: height / 2
                            color: destination.selected ? Theme.accentTint : "transparent"
                            anchors.horizontalCenter: parent.horizontalCenter
                            Icon {
                                anchors.centerIn: parent
                                glyph: Icons[destination.modelData.icon]
                                color: destination.selected ? Theme.accent : Theme.textSecondary
                            }
                        }
                        UiText {
                            text: destination.modelData.label
                            role: destination.selected ? Theme.labelLarge : Theme.bodySmall
                            color: destination.selected ? Theme.textPrimary : Theme.textSecondary
                            wrapMode: Text.NoWrap
                            anchors.horizontalCenter: parent.horizontalCenter
                            Accessible.ignored: true
                        }
                    }
                }
            }
        }
    }
}
