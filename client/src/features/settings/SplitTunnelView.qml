// The split-tunnel page ("/settings/split-tunnel"), over the whole window: an app bar
// with the way back (also Escape and the mouse's back button), then the default mode,
// the Russian-domains switch and the lists of one direction, in a scrolling column at
// most 560 px wide. It binds to the split-tunnel model and calls it.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Qor.Ui

Rectangle {
    id: view
    objectName: "SplitTunnelView"
    property var split: null
    signal back()
    color: Theme.pageBackground

    readonly property bool modalOpen: manualDialog.opened || bulkDialog.opened || picker.opened
    readonly property real windowWidth: Window.window ? Window.window.width : width
    readonly property real padSide: Breakpoints.paddingLeft(windowWidth)

    Shortcut {
        sequences: [StandardKey.Cancel]
        enabled: view.visible && !view.modalOpen
        onActivated: view.back()
    }
    // Only the back button: every other press goes on to the controls underneath.
    MouseArea {
        anchors.fill: parent
        z: 10
        acceptedButtons: Qt.BackButton
        enabled: view.visible && !view.modalOpen
        onClicked: view.back()
    }

    Rectangle {
        id: appBar
        width: parent.width
        height: Theme.appBarHeight
        color: Theme.pageBackground
        z: 1
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: Theme.tinyGap
            spacing: Theme.tinyGap
            IconButton {
                objectName: "backButton"
                iconGlyph: Icons.back
                iconColor: Theme.textPrimary
                tip: "Назад"
                onClicked: view.back()
            }
            UiText {
                Layout.fillWidth: true
                text: "Раздельное туннелирование"
                role: Theme.titleLarge
                wrapMode: Text.NoWrap
                elide: Text.ElideRight
                Accessible.role: Accessible.Heading
            }
        }
    }

    Flickable {
        id: scroller
        anchors.top: appBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentWidth: width
        contentHeight: column.implicitHeight + 2 * Theme.gap
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            x: view.padSide + Math.max(0, (scroller.width - 2 * view.padSide - width) / 2)
            y: Theme.gap
            width: Math.min(560, scroller.width - 2 * view.padSide)
            spacing: Theme.gap

            SettingsCard {
                objectName: "modeCard"
                title: "Режим по умолчанию"
                subtitle: "Что делать с трафиком, который не попал ни в одно правило. Применяется сразу при активном подключении."
                Segmented {
                    objectName: "modeSegments"
                    segments: [{ label: "Через VPN", glyph: Icons.shield, value: "defaultVpn" },
                               { label: "Мимо VPN", glyph: Icons.globe, value: "defaultDirect" }]
                    current: view.split?.mode ?? "defaultVpn"
                    onChosen: (value) => view.split.setMode(value)
                }
            }

            SettingsCard {
                objectName: "ruToggleCard"
                title: "Российские сайты мимо VPN"
                subtitle: view.split?.ruSubtitle ?? ""
                SwitchRow {
                    objectName: "ruToggle"
                    title: "Все .ru / .рф / .su мимо VPN"
                    checked: view.split?.ruChecked ?? false
                    switchEnabled: view.split?.ruEnabled ?? false
                    onToggled: (on) => view.split.setBypassRu(on)
                }
            }

            Segmented {
                objectName: "directionSegments"
                Layout.topMargin: Theme.smallGap
                segments: [{ label: "Мимо VPN", glyph: Icons.globe, value: "bypass" },
                           { label: "Через VPN", glyph: Icons.shield, value: "vpn" }]
                current: view.split?.direction ?? "bypass"
                onChosen: (value) => view.split.setDirection(value)
            }

            SettingsCard {
                objectName: "appsCard"
                title: "Приложения"
                subtitle: view.split?.appsSubtitle ?? ""
                Repeater {
                    model: view.split ? view.split.apps : null
                    delegate: AppRuleRow {
                        objectName: "appRow"
                        label: model.label
                        appId: model.appId
                        showId: model.showId
                        onRemove: view.split.removeApp(index)
                    }
                }
                UiText {
                    objectName: "appsEmpty"
                    Layout.fillWidth: true
                    visible: view.split ? view.split.apps.count === 0 : false
                    text: view.split?.appsEmptyText ?? ""
                    role: Theme.bodySmall
                }
                // Equal halves: the buttons take their width from the row, not from their text.
                RowLayout {
                    Layout.fillWidth: true
                    spacing: Theme.smallGap
                    SecondaryButton {
                        objectName: "addApps"
                        expand: true
                        Layout.preferredWidth: 1
                        readonly property bool loading: view.split?.loadingApps ?? false
                        label: loading ? "Загружаем список…" : "Добавить приложения"
                        iconGlyph: loading ? "" : Icons.add
                        enabled: !loading
                        onClicked: view.split.openPicker()
                        Spinner {
                            visible: parent.loading
                            color: Theme.textMuted
                            anchors.verticalCenter: parent.verticalCenter
                            x: Theme.cardPadding - Theme.tinyGap
                        }
                    }
                    SecondaryButton {
                        objectName: "addManualExe"
                        expand: true
                        Layout.preferredWidth: 1
                        label: ".exe вручную"
                        iconGlyph: Icons.program
                        enabled: !(view.split?.loadingApps ?? false)
                        onClicked: manualDialog.open()
                    }
                }
            }

            SettingsCard {
                objectName: "domainsCard"
                title: "Сайты и домены"
                subtitle: view.split?.domainsSubtitle ?? ""
                Flow {
                    Layout.fillWidth: true
                    spacing: 8
                    visible: view.split ? view.split.domains.count > 0 : false
                    Repeater {
                        model: view.split ? view.split.domains : null
                        delegate: DomainChip {
                            objectName: "domainChip"
                            pattern: model.pattern
                            kind: model.kind
                            tooltip: model.tooltip
                            onRemove: view.split.removeDomain(index)
                        }
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: Theme.tinyGap
                    TextField {
                        id: domainField
                        objectName: "domainField"
                        Layout.fillWidth: true
                        placeholderText: "site.ru · ссылка · site1.ru, site2.ru"
                        leftPadding: Theme.iconSize + 2 * Theme.smallGap
                        color: Theme.textPrimary
                        Accessible.name: "Домен"
                        onTextEdited: view.split.clearDomainError()
                        onAccepted: view.addDomain()
                        Icon {
                            glyph: Icons.globe
                            color: Theme.textMuted
                            x: Theme.smallGap
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                    IconButton {
                        objectName: "addDomain"
                        iconGlyph: Icons.add
                        iconColor: Theme.accent
                        tip: "Добавить"
                        onClicked: view.addDomain()
                    }
                }
                UiText {
                    objectName: "domainError"
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: view.split?.domainError ?? ""
                    role: Theme.bodySmall
                    color: Theme.errorTone
                }
                UiText {
                    Layout.fillWidth: true
                    text: "По умолчанию — домен и поддомены. «=site.ru» — только точно, «/regex/» — регэксп."
                    role: Theme.bodySmall
                }
                Button {
                    id: pasteList
                    objectName: "pasteList"
                    flat: true
                    text: "Вставить список"
                    Accessible.name: text
                    onClicked: bulkDialog.open()
                    background: Rectangle { radius: Theme.smallRadius; color: pasteList.hovered ? Theme.raisedSurface : "transparent" }
                    contentItem: Row {
                        spacing: Theme.smallGap
                        Icon { glyph: Icons.list; color: Theme.accent; anchors.verticalCenter: parent.verticalCenter }
                        UiText {
                            text: pasteList.text
                            role: Theme.labelLarge
                            color: Theme.accent
                            wrapMode: Text.NoWrap
                            anchors.verticalCenter: parent.verticalCenter
                            Accessible.ignored: true
                        }
                    }
                }
            }
        }
    }

    function addDomain() {
        if (view.split && view.split.addDomain(domainField.text)) domainField.clear()
        domainField.forceActiveFocus()
    }

    ManualExeDialog { id: manualDialog; split: view.split }
    BulkDomainsDialog { id: bulkDialog; split: view.split }
    AppPickerSheet { id: picker; split: view.split }
}
