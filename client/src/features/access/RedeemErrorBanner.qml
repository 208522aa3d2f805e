// A failed redeem the user cannot fix by retyping: the sentence, and for a key that is
// gone or taken the "Купить через Telegram" button.
import QtQuick
import QtQuick.Layouts
import Qor.Ui

Rectangle {
    id: banner
    property string text
    property bool offersPurchase: false
    signal buy()

    visible: text.length > 0
    implicitHeight: visible ? column.implicitHeight + 2 * Theme.gap : 0
    radius: Theme.smallRadius
    color: Qt.rgba(Theme.errorTone.r, Theme.errorTone.g, Theme.errorTone.b, 0.12)
    border.width: Theme.hairline
    border.color: Qt.rgba(Theme.errorTone.r, Theme.errorTone.g, Theme.errorTone.b, 0.4)

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: Theme.gap
        spacing: Theme.smallGap
        UiText { Layout.fillWidth: true; text: banner.text; color: Theme.textPrimary }
        SecondaryButton {
            visible: banner.offersPurchase
            label: "Купить через Telegram"
            iconColor: Theme.telegram
            onClicked: banner.buy()
        }
    }
}
