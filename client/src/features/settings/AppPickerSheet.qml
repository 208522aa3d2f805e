// The application picker: a modal bottom sheet (at most 80 % of the window's height)
// with a drag handle, a search over label and id, check rows with each application's
// icon (the generic one when it has none or it cannot be decoded), and "Отмена" /
// "Готово ({n})". It shows the picker model the split-tunnel model opened.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts
import Qor.Ui

Popup {
    id: sheet
    objectName: "appPickerSheet"
    property var split: null
    readonly property var picker: split ? split.picker : null

    modal: true
    focus: true
    parent: T.Overlay.overlay
    width: parent ? Math.min(parent.width, 640) : 640
    x: parent ? (parent.width - width) / 2 : 0
    height: parent ? Math.min(parent.height * 0.8, content.implicitHeight + topPadding + bottomPadding) : 400
    y: parent ? parent.height - height : 0
    padding: Theme.cardPadding
    topPadding: Theme.smallGap
    closePolicy: Popup.CloseOnEscape
    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.6) }
    background: Rectangle {
        color: Theme.cardSurface
        radius: Theme.radius
        border.width: Theme.hairline
        border.color: Theme.divider
        // Square lower corners: the sheet sits on the window's bottom edge.
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: Theme.radius; color: Theme.cardSurface }
    }
    onOpened: search.text = ""
    // Escape closes without a result, as "Отмена" does.
    onClosed: if (sheet.picker) sheet.split.finishPicker(false)

    contentItem: ColumnLayout {
        id: content
        spacing: Theme.gap
        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 36
            implicitHeight: 4
            radius: 2
            color: Theme.textMuted
        }
        UiText { Layout.fillWidth: true; text: "Выберите приложения"; role: Theme.titleMedium; Accessible.role: Accessible.Heading }
        TextField {
            id: search
            objectName: "pickerSearch"
            Layout.fillWidth: true
            placeholderText: "Поиск"
            leftPadding: Theme.iconSize + 2 * Theme.smallGap
            color: Theme.textPrimary
            Accessible.name: "Поиск"
            onTextChanged: if (sheet.picker) sheet.picker.search = text
            Icon {
                glyph: Icons.search
                color: Theme.textMuted
                x: Theme.smallGap
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        UiText {
            objectName: "pickerEmpty"
            Layout.fillWidth: true
            visible: sheet.picker ? sheet.picker.empty : false
            text: "Список приложений недоступен."
            role: Theme.bodySmall
        }
        ListView {
            id: list
            objectName: "pickerList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: contentHeight
            Layout.minimumHeight: Math.min(contentHeight, 120)
            visible: sheet.picker ? !sheet.picker.empty : false
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: sheet.picker ? sheet.picker.apps : null
            ScrollBar.vertical: ScrollBar {}
            delegate: AbstractButton {
                id: row
                required property int index
                required property string appId
                required property string label
                required property string iconUrl
                required property bool selected
                objectName: "pickerRow"
                width: list.width
                implicitHeight: 52
                hoverEnabled: true
                Accessible.role: Accessible.CheckBox
                Accessible.name: label
                Accessible.description: appId
                Accessible.checkable: true
                Accessible.checked: selected
                onClicked: sheet.picker.toggle(index)
                background: Rectangle { radius: Theme.smallRadius; color: row.hovered ? Theme.raisedSurface : "transparent" }
                contentItem: RowLayout {
                    spacing: Theme.gap
                    Icon {
                        glyph: row.selected ? Icons.checkBoxOn : Icons.checkBoxOff
                        color: row.selected ? Theme.accent : Theme.textSecondary
                    }
                    Item {
                        implicitWidth: 32
                        implicitHeight: 32
                        Image {
                            id: image
                            anchors.fill: parent
                            source: row.iconUrl
                            sourceSize: Qt.size(32, 32)
                            asynchronous: true
                            visible: status === Image.Ready
                        }
                        Icon {
                            anchors.centerIn: parent
                            visible: image.status !== Image.Ready
                            glyph: Icons.program
                            color: Theme.textSecondary
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        UiText { Layout.fillWidth: true; text: row.label; wrapMode: Text.NoWrap; elide: Text.ElideRight; Accessible.ignored: true }
                        UiText { Layout.fillWidth: true; text: row.appId; role: Theme.bodySmall; wrapMode: Text.NoWrap; elide: Text.ElideRight; Accessible.ignored: true }
                    }
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.smallGap
            SecondaryButton { expand: true; Layout.preferredWidth: 1; label: "Отмена"; onClicked: sheet.split.finishPicker(false) }
            PrimaryButton {
                objectName: "pickerDone"
                expand: true
                Layout.preferredWidth: 1
                iconGlyph: Icons.checkBoxOn
                label: sheet.picker ? sheet.picker.doneText : ""
                onClicked: sheet.split.finishPicker(true)
            }
        }
    }

    Connections {
        target: sheet.split
        function onPickerChanged() {
            if (sheet.split.picker) sheet.open()
            else sheet.close()
        }
    }
}
