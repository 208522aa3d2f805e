// A key of the account in detail: its code or id, its status, and the ways to use it.
import QtQuick
import QtQuick.Layouts
import Qor.Ui
import Qor.Features.Access

Sheet {
    id: sheet
    required property var profile
    property int row: -1
    readonly property var keys: sheet.profile.serverKeys
    readonly property string code: row >= 0 ? keys.value(row, "code") ?? "" : ""
    objectName: "KeyDetailsSheet"
    title: row >= 0 ? (code.length > 0 ? code : "Ключ " + String(keys.value(row, "keyId")).substring(0, 6)) : ""
    onDismissed: close()
    StatusChip {
        text: sheet.row >= 0 ? keys.value(sheet.row, "pill") : ""
        tone: sheet.row >= 0 ? keys.value(sheet.row, "pillTone") : "idle"
    }
    SecondaryButton {
        Layout.fillWidth: true
        visible: sheet.code.length > 0
        label: "Скопировать код"
        iconGlyph: Icons.copy
        onClicked: sheet.profile.copyCode(sheet.code)
    }
    PrimaryButton {
        expand: true
        label: "Открыть в Telegram-боте"
        onClicked: sheet.profile.openBotKeys()
    }
}
