// "Ваш доступ": the binding's status, its code with a copy button, the plan, the date
// until which it is valid, and the renewal in the bot.
import QtQuick
import QtQuick.Layouts
import Qor.Ui

ProfileCard {
    id: card
    required property var profile
    visible: card.profile.showSummary
    spacing: Theme.smallGap
    RowLayout {
        UiText { Layout.fillWidth: true; text: "Ваш доступ"; role: Theme.titleMedium; Accessible.role: Accessible.Heading }
        StatusChip { objectName: "summaryChip"; text: card.profile.summaryChip; tone: card.profile.summaryTone }
    }
    RowLayout {
        visible: card.profile.summaryCode.length > 0
        UiText { text: "Ключ"; role: Theme.bodySmall; Layout.preferredWidth: 110 }
        TextEdit {
            Layout.fillWidth: true
            text: card.profile.summaryCode
            readOnly: true
            selectByMouse: true
            color: Theme.textPrimary
            selectionColor: Theme.accent
            selectedTextColor: Theme.textOnAccent
            font.family: Fonts.mono
            font.pixelSize: Theme.bodyMedium.size
            font.letterSpacing: Theme.monoLetterSpacing
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        IconButton { iconGlyph: Icons.copy; tip: "Скопировать"; onClicked: card.profile.copyCurrentKey() }
    }
    RowLayout {
        UiText { text: "Тариф"; role: Theme.bodySmall; Layout.preferredWidth: 110 }
        UiText { Layout.fillWidth: true; text: card.profile.summaryPlan }
    }
    RowLayout {
        UiText { text: card.profile.termLabel; role: Theme.bodySmall; Layout.preferredWidth: 110 }
        UiText { Layout.fillWidth: true; text: card.profile.termDate }
    }
    SecondaryButton {
        Layout.topMargin: Theme.tinyGap
        label: "Продлить в Telegram"
        iconGlyph: "send"
        iconColor: Theme.telegram
        onClicked: card.profile.buy()
    }
}
