// "Вход в аккаунт": one button per offered provider, in their fixed order.
import QtQuick
import QtQuick.Layouts
import Qor.Ui
import Qor.Features.Access

Sheet {
    id: sheet
    required property AccountLoginModel model
    objectName: "AccountLoginSheet"
    title: "Вход в аккаунт"
    maxHeightFraction: 0.85
    PrimaryButton {
        expand: true
        visible: sheet.model.telegram
        label: "Войти через Telegram"
        onClicked: sheet.model.choose("telegram")
    }
    SecondaryButton {
        Layout.fillWidth: true
        visible: sheet.model.google
        label: "Войти через Google"
        onClicked: sheet.model.choose("google")
    }
    SecondaryButton {
        Layout.fillWidth: true
        visible: sheet.model.apple
        label: "Войти через Apple"
        onClicked: sheet.model.choose("apple")
    }
}
