// "Ввести ключ": the enter-key tab in a sheet at most 78% of the window's height.
import QtQuick
import QtQuick.Layouts
import Qor.Ui
import Qor.Features.Access

Sheet {
    id: sheet
    required property EnterKeyModel model
    objectName: "EnterKeySheet"
    title: "Ввести ключ"
    maxHeightFraction: 0.78
    onOpened: tab.focusField()
    EnterKeyTab { id: tab; model: sheet.model; Layout.fillWidth: true }
}
