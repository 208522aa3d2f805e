// A two-segment control without check marks: each segment an icon and a label, the
// current one filled. Choosing a segment reports its value.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Qor.Ui

Rectangle {
    id: control
    // [{ label, glyph, value }, …]
    property var segments: []
    property string current
    signal chosen(string value)

    Layout.fillWidth: true
    implicitHeight: Theme.navItemHeight
    radius: Theme.radius
    color: Theme.cardSurface
    border.width: Theme.hairline
    border.color: Theme.divider

    RowLayout {
        anchors.fill: parent
        anchors.margins: Theme.tinyGap
        spacing: Theme.tinyGap
        Repeater {
            model: control.segments
            delegate: AbstractButton {
                id: segment
                required property var modelData
                readonly property bool selected: modelData.value === control.current
                objectName: "segment"
                Layout.fillWidth: true
                Layout.fillHeight: true
                hoverEnabled: true
                Accessible.role: Accessible.RadioButton
                Accessible.name: modelData.label
                Accessible.checkable: true
                Accessible.checked: selected
                onClicked: if (!selected) control.chosen(modelData.value)
                background: Rectangle {
                    radius: Theme.smallRadius
                    color: segment.selected ? Theme.accentTint : segment.hovered ? Theme.raisedSurface : "transparent"
                    border.width: segment.selected ? Theme.hairline : 0
                    border.color: Theme.accent
                }
                contentItem: Item {
                    Row {
                        anchors.centerIn: parent
                        spacing: Theme.smallGap
                        Icon {
                            glyph: segment.modelData.glyph
                            size: Theme.smallIconSize + 2
                            color: segment.selected ? Theme.accent : Theme.textSecondary
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        UiText {
                            text: segment.modelData.label
                            role: Theme.labelLarge
                            wrapMode: Text.NoWrap
                            color: segment.selected ? Theme.textPrimary : Theme.textSecondary
                            anchors.verticalCenter: parent.verticalCenter
                            Accessible.ignored: true
                        }
                    }
                }
            }
        }
    }
}
