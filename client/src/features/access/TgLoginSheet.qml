// "Войти через Telegram": the Telegram tab in a sheet at most 85% of the window's height.
import QtQuick
import QtQuick.Layouts
import Qor.Ui
import Qor.Features.Access

Sheet {
    id: sheet
    required property TelegramLoginModel model
    objectName: "TgLoginSheet"
    title: "Войти через Telegram"
    maxHeightFraction: 0.85
    TelegramLoginTab { model: sheet.model; Layout.fillWidth: true }
}
