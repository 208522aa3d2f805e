// "Имя программы (.exe)": a focused field; "Добавить" (or Enter) hands the text to the
// model, which keeps the dialog open while it is blank.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Qor.Ui

ModalCard {
    id: dialog
    objectName: "manualExeDialog"
    property var split: null
    title: "Имя программы (.exe)"
    text: "Введите имя исполняемого файла, например chrome.exe или game.exe."
    onOpened: {
        field.text = ""
        field.forceActiveFocus()
    }
    function submit() {
        if (dialog.split && dialog.split.submitManualExe(field.text)) dialog.close()
    }

    TextField {
        id: field
        objectName: "manualExeField"
        Layout.fillWidth: true
        placeholderText: "name.exe"
        color: Theme.textPrimary
        Accessible.name: "Имя программы (.exe)"
        onAccepted: dialog.submit()
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.smallGap
        SecondaryButton { expand: true; Layout.preferredWidth: 1; label: "Отмена"; onClicked: dialog.close() }
        PrimaryButton { objectName: "manualExeAdd"; expand: true; Layout.preferredWidth: 1; label: "Добавить"; iconGlyph: Icons.add; onClicked: dialog.submit() }
    }
}
