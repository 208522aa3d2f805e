// The access-key field: label "Ключ доступа", hint "QOR-XXXX-XXXX-XXXX", the owner's
// error text under it, every edit run through the code formatter (upper case, dashes),
// monospaced, focused on open; Enter calls `submitted`.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Qor.Ui

ColumnLayout {
    id: field
    // The formatter: a view model's edited(text) → {"text", "caret"}.
    required property var formatter
    property string errorText
    property alias text: input.text
    property alias inputEnabled: input.enabled
    signal submitted()

    function focusInput() { input.forceActiveFocus() }

    spacing: Theme.tinyGap
    UiText {
        text: "Ключ доступа"
        role: Theme.bodySmall
        Accessible.ignored: true
    }
    TextField {
        id: input
        objectName: "codeInput"
        Layout.fillWidth: true
        implicitHeight: Theme.buttonHeight
        placeholderText: "QOR-XXXX-XXXX-XXXX"
        placeholderTextColor: Theme.textMuted
        color: Theme.textPrimary
        font.family: Fonts.mono
        font.pixelSize: Theme.titleMedium.size
        font.letterSpacing: Theme.monoLetterSpacing
        inputMethodHints: Qt.ImhUppercaseOnly | Qt.ImhNoPredictiveText
        selectByMouse: true
        Accessible.name: "Access key, format Q O R dash four characters dash four characters dash four characters"
        background: Rectangle {
            radius: Theme.smallRadius
            color: Theme.raisedSurface
            border.width: input.activeFocus ? 2 : Theme.hairline
            border.color: field.errorText.length > 0 ? Theme.errorTone
                        : input.activeFocus ? Theme.accent : Theme.divider
        }
        property bool formatting: false
        onTextEdited: {
            if (formatting) return
            formatting = true
            const out = field.formatter.edited(text)
            if (out.text !== text) text = out.text
            cursorPosition = out.caret
            formatting = false
        }
        onAccepted: field.submitted()
    }
    UiText {
        Layout.fillWidth: true
        visible: field.errorText.length > 0
        text: field.errorText
        role: Theme.bodySmall
        color: Theme.errorTone
    }
}
