// One transport choice: a radio mark, the title and its description. Selected: the
// checked mark, an accent border of 1.5 px and a faint accent fill. While a switch is in
// flight the row is disabled and takes no tap.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Qor.Ui

AbstractButton {
    id: control
    property string title
    property string description
    property bool selected: false

    Layout.fillWidth: true
    hoverEnabled: true
    padding: Theme.gap
    implicitHeight: content.implicitHeight + topPadding + bottomPadding
    Accessible.role: Accessible.RadioButton
    Accessible.name: title
    Accessible.description: description
    Accessible.checkable: true
    Accessible.checked: selected

    background: Rectangle {
        radius: Theme.smallRadius
        color: control.selected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.06) : "transparent"
        border.width: control.selected ? 1.5 : Theme.hairline
        border.color: control.selected ? Theme.accent : Theme.divider
    }
    contentItem: RowLayout {
        id: content
        spacing: Theme.gap
        Icon {
            Layout.alignment: Qt.AlignTop
            glyph: control.selected ? Icons.radioOn : Icons.radioOff
            color: !control.enabled ? Theme.textMuted : control.selected ? Theme.accent : Theme.textSecondary
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Theme.tinyGap
            UiText {
                Layout.fillWidth: true
                text: control.title
                role: Theme.labelLarge
                color: control.enabled ? Theme.textPrimary : Theme.textMuted
                Accessible.ignored: true
            }
            UiText {
                Layout.fillWidth: true
                text: control.description
                role: Theme.bodySmall
                Accessible.ignored: true
            }
        }
    }
}
