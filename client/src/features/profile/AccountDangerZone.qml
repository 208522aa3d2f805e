// Deleting an OAuth account, after a confirmation.
import QtQuick
import QtQuick.Layouts
import Qor.Ui
import Qor.Features.Access

ColumnLayout {
    id: zone
    required property var profile
    Layout.fillWidth: true
    visible: zone.profile.showDangerZone
    TextLink {
        objectName: "deleteAccount"
        label: "Удалить аккаунт"
        tone: Theme.errorTone
        onClicked: confirm.open()
    }
    ConfirmDialog {
        id: confirm
        objectName: "deleteAccountDialog"
        title: "Удалить аккаунт?"
        text: "Аккаунт и все привязки будут удалены без возможности восстановления. Купленные ключи не удаляются — доступ по коду сохранится."
        confirmLabel: "Удалить"
        confirmTone: Theme.errorTone
        onConfirmed: zone.profile.deleteAccount()
    }
}
