// The Telegram sign-in by phase: a spinner line while preparing, enrolling or
// activating; the QR code, the short code and the bot button while waiting; the check
// mark when done; the failure body with "Попробовать ещё раз" when it can be retried.
import QtQuick
import QtQuick.Layouts
import Qor.Ui
import Qor.Features.Access

ColumnLayout {
    id: tab
    required property TelegramLoginModel model
    spacing: Theme.gap

    RowLayout {
        visible: tab.model.view === "spinner"
        spacing: Theme.gap
        Spinner { color: Theme.telegram }
        UiText { objectName: "tgSpinnerText"; Layout.fillWidth: true; text: tab.model.spinnerText }
    }

    ColumnLayout {
        visible: tab.model.view === "awaiting"
        Layout.fillWidth: true
        spacing: Theme.gap
        UiText { objectName: "tgWaiting"; text: tab.model.waitingLine; role: Theme.bodySmall }
        QrCode {
            objectName: "tgQr"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 200
            Layout.preferredHeight: 200
            payload: tab.model.qrPayload
            Accessible.role: Accessible.Graphic
            Accessible.name: "QR-код для входа через Telegram"
        }
        UiText { Layout.fillWidth: true; text: "Или введите код в боте командой /login:" }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: codeRow.implicitHeight + 2 * Theme.smallGap
            radius: Theme.smallRadius
            color: Theme.raisedSurface
            border.width: Theme.hairline
            border.color: Theme.divider
            RowLayout {
                id: codeRow
                anchors.fill: parent
                anchors.leftMargin: Theme.cardPadding
                anchors.rightMargin: Theme.tinyGap
                UiText {
                    objectName: "tgShortCode"
                    Layout.fillWidth: true
                    text: tab.model.shortCode
                    font.family: Fonts.mono
                    font.pixelSize: Theme.titleLarge.size
                    font.letterSpacing: 2
                    wrapMode: Text.NoWrap
                }
                IconButton {
                    iconGlyph: Icons.copy
                    tip: "Скопировать код"
                    onClicked: tab.model.copyCode()
                }
            }
        }
        PrimaryButton {
            expand: true
            label: "Открыть Telegram на этом устройстве"
            onClicked: tab.model.openTelegram()
        }
        TextLink {
            Layout.alignment: Qt.AlignHCenter
            label: "Отмена"
            tone: Theme.textSecondary
            onClicked: tab.model.cancel()
        }
        UiText {
            Layout.fillWidth: true
            visible: text.length > 0
            text: tab.model.lateNote
            role: Theme.bodySmall
            color: Theme.warningTone
        }
    }

    RowLayout {
        visible: tab.model.view === "enrolled"
        spacing: Theme.gap
        Icon { glyph: "check_circle"; color: Theme.accent; size: 28 }
        UiText { Layout.fillWidth: true; text: "Готово! Доступ активирован."; role: Theme.titleMedium }
    }

    ColumnLayout {
        visible: tab.model.view === "failure"
        Layout.fillWidth: true
        spacing: Theme.smallGap
        UiText { objectName: "tgFailureTitle"; Layout.fillWidth: true; text: tab.model.failureTitle; role: Theme.titleMedium }
        UiText { Layout.fillWidth: true; text: tab.model.failureText; color: Theme.textSecondary }
        PrimaryButton {
            visible: tab.model.retryable
            Layout.topMargin: Theme.smallGap
            expand: true
            label: "Попробовать ещё раз"
            onClicked: tab.model.restart()
        }
    }
}
