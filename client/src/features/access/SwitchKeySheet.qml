// "Сменить ключ": the progress strip while busy, the redeem and switch banners, the keys
// that can be switched to, and the add-key block. While busy it does not close; the
// close button then only changes the line under the strip.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Qor.Ui
import Qor.Features.Access

Sheet {
    id: sheet
    required property SwitchKeyModel model
    objectName: "SwitchKeySheet"
    title: "Сменить ключ"
    closeTip: sheet.model.closeTooltip
    maxHeightFraction: 0.85

    ColumnLayout {
        objectName: "switchProgress"
        Layout.fillWidth: true
        visible: sheet.model.busy
        spacing: Theme.tinyGap
        RowLayout {
            spacing: Theme.smallGap
            Spinner { color: Theme.accent }
            UiText { Layout.fillWidth: true; text: sheet.model.progressLabel; role: Theme.labelLarge }
        }
        ProgressBar {
            Layout.fillWidth: true
            indeterminate: true
            Accessible.ignored: true
        }
        UiText { objectName: "switchNote"; Layout.fillWidth: true; text: sheet.model.progressNote; role: Theme.bodySmall }
    }
    RedeemErrorBanner {
        Layout.fillWidth: true
        text: sheet.model.redeemBannerText
        offersPurchase: sheet.model.redeemBannerOffersPurchase
        onBuy: sheet.model.buy()
    }
    RedeemErrorBanner { Layout.fillWidth: true; text: sheet.model.switchErrorBanner }

    RowLayout {
        Layout.fillWidth: true
        UiText { Layout.fillWidth: true; text: "Доступные ключи"; role: Theme.titleMedium; Accessible.role: Accessible.Heading }
        Spinner { visible: sheet.model.keysLoading; color: Theme.textSecondary }
    }
    Repeater {
        model: sheet.model.keys
        delegate: ColumnLayout {
            id: cardColumn
            required property int index
            required property var model
            readonly property string title: model.title
            readonly property string subtitle: model.subtitle
            readonly property string trail: model.trail
            readonly property bool tappable: model.tappable
            readonly property string error: model.error
            Layout.fillWidth: true
            spacing: Theme.tinyGap
            Button {
                id: card
                objectName: "switchKeyCard"
                Layout.fillWidth: true
                opacity: cardColumn.model.opacity
                enabled: cardColumn.tappable
                text: cardColumn.title
                Accessible.role: Accessible.Button
                Accessible.name: cardColumn.title
                Accessible.description: cardColumn.subtitle
                onClicked: sheet.model.tapKey(cardColumn.index)
                padding: Theme.gap
                background: Rectangle {
                    radius: Theme.radius
                    color: card.hovered ? Theme.raisedSurface : Theme.pageBackground
                    border.width: Theme.hairline
                    border.color: cardColumn.trail === "current" ? Theme.accent : Theme.divider
                }
                contentItem: RowLayout {
                    spacing: Theme.gap
                    Icon { glyph: "vpn_key"; color: cardColumn.trail === "current" ? Theme.accent : Theme.textSecondary }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        UiText {
                            Layout.fillWidth: true
                            text: cardColumn.title
                            font.family: Fonts.mono
                            font.letterSpacing: Theme.monoLetterSpacing
                            wrapMode: Text.NoWrap
                            elide: Text.ElideRight
                            Accessible.ignored: true
                        }
                        UiText { Layout.fillWidth: true; text: cardColumn.subtitle; role: Theme.bodySmall; Accessible.ignored: true }
                    }
                    Spinner { visible: cardColumn.trail === "progress"; color: Theme.accent }
                    UiText {
                        visible: cardColumn.trail === "current"
                        text: "Текущий"
                        role: Theme.labelLarge
                        color: Theme.accent
                        wrapMode: Text.NoWrap
                    }
                    Icon { visible: cardColumn.trail === "arrow"; glyph: "chevron_right"; color: Theme.textMuted }
                }
            }
            UiText {
                Layout.fillWidth: true
                visible: cardColumn.error.length > 0
                text: cardColumn.error
                role: Theme.bodySmall
                color: Theme.errorTone
            }
        }
    }
    RowLayout {
        Layout.fillWidth: true
        visible: sheet.model.staleList
        UiText { Layout.fillWidth: true; text: "Список может быть неактуален — нет связи с сервером."; role: Theme.bodySmall }
        TextLink { label: "Обновить"; onClicked: sheet.model.refresh() }
    }
    Repeater {
        model: sheet.model.emptyState === "placeholder" ? 2 : 0
        delegate: Rectangle {
            Layout.fillWidth: true
            implicitHeight: 60
            radius: Theme.radius
            color: Theme.raisedSurface
            opacity: 0.6
        }
    }
    RowLayout {
        Layout.fillWidth: true
        visible: sheet.model.emptyState === "failed"
        UiText { Layout.fillWidth: true; text: "Не удалось загрузить список ключей. Проверьте интернет." }
        TextLink { label: "Повторить"; onClicked: sheet.model.refresh() }
    }
    UiText {
        Layout.fillWidth: true
        visible: sheet.model.emptyState === "none"
        text: "Нет ключей, доступных для переключения на этом устройстве."
        color: Theme.textSecondary
    }

    TextLink {
        visible: !sheet.model.addOpen
        label: "Добавить ключ"
        enabled: !sheet.model.busy
        onClicked: sheet.model.openAdd()
    }
    ColumnLayout {
        Layout.fillWidth: true
        visible: sheet.model.addOpen
        spacing: Theme.smallGap
        UiText { Layout.fillWidth: true; text: "Введите код ключа"; role: Theme.titleMedium }
        UiText {
            Layout.fillWidth: true
            text: "Если ключ уже активирован на этом устройстве, он уже в списке выше."
            role: Theme.bodySmall
        }
        CodeField {
            id: addField
            Layout.fillWidth: true
            formatter: sheet.model
            onSubmitted: if (!sheet.model.busy) sheet.submitAdd()
        }
        RowLayout {
            spacing: Theme.smallGap
            PrimaryButton {
                // A fixed width: the label changes while busy.
                Layout.preferredWidth: 180
                label: sheet.model.busy ? "Добавляем…" : "Добавить"
                busy: sheet.model.busy
                onClicked: sheet.submitAdd()
            }
            TextLink {
                label: "Отмена"
                tone: Theme.textSecondary
                enabled: !sheet.model.busy
                onClicked: sheet.model.cancelAdd()
            }
        }
    }

    function submitAdd() {
        addField.focus = false
        sheet.model.submitAdd(addField.text)
    }
}
