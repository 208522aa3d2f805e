// Text the user can select and copy (the failure window's error and log path).
import QtQuick
import Qor.Ui

TextEdit {
    readOnly: true
    selectByMouse: true
    wrapMode: TextEdit.WrapAnywhere
    font.family: Theme.monoFamily
    font.pixelSize: Theme.bodySmall.size
    color: Theme.textSecondary
    selectionColor: Theme.accent
    selectedTextColor: Theme.textOnAccent
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
