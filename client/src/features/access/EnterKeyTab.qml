// The enter-key form: the redeem banner, the title and hint, the code field with its
// error, "Активировать", the activation hint or the enrol-failed notice, "Нет ключа?".
import QtQuick
import QtQuick.Layouts
import Qor.Ui
import Qor.Features.Access

ColumnLayout {
    id: tab
    required property EnterKeyModel model
    function focusField() { field.focusInput() }
    function submit() {
        field.focus = false
        tab.model.submit(field.text)
    }

    spacing: Theme.gap
    RedeemErrorBanner {
        objectName: "redeemBanner"
        Layout.fillWidth: true
        text: tab.model.bannerText
        offersPurchase: tab.model.bannerOffersPurchase
        onBuy: tab.model.buy()
    }
    UiText { Layout.fillWidth: true; text: "Введите ключ доступа"; role: Theme.titleMedium }
    UiText {
        Layout.fillWidth: true
        text: "Формат QOR-XXXX-XXXX-XXXX. Регистр и пробелы не важны."
        role: Theme.bodySmall
    }
    CodeField {
        id: field
        Layout.fillWidth: true
        formatter: tab.model
        errorText: tab.model.fieldError
        inputEnabled: !tab.model.busy
        onSubmitted: tab.submit()
    }
    PrimaryButton {
        objectName: "activateButton"
        expand: true
        label: "Активировать"
        busy: tab.model.busy
        onClicked: tab.submit()
    }
    UiText {
        objectName: "activationHint"
        Layout.fillWidth: true
        visible: text.length > 0
        text: tab.model.activationHint
        role: Theme.bodySmall
    }
    ColumnLayout {
        Layout.fillWidth: true
        visible: tab.model.enrollFailed
        spacing: Theme.smallGap
        UiText {
            Layout.fillWidth: true
            text: "Ключ принят, но не удалось подготовить устройство. Попробуйте ещё раз — повторный ввод ключа не нужен."
            color: Theme.warningTone
        }
        SecondaryButton { label: "Повторить"; onClicked: tab.model.retryEnroll() }
    }
    // What "Нет ключа?" does is ours to choose: it opens the bot, where keys are bought.
    TextLink {
        Layout.alignment: Qt.AlignHCenter
        label: "Нет ключа?"
        enabled: !tab.model.busy
        onClicked: tab.model.buy()
    }
}
