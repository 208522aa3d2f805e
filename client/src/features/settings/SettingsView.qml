// The settings tab ("/settings"): the header, the background-operation section, the
// transport, the split-tunnel summary, support and the platform note, in a centred
// scrolling column at most 520 px wide. It binds to the settings model and calls it.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Qor.Ui

Item {
    id: view
    // The view model; the shell hands it over once it has made this tab.
    property var settings: null
    objectName: "SettingsView"
    readonly property real windowWidth: Window.window ? Window.window.width : width
    readonly property real padLeft: Breakpoints.paddingLeft(windowWidth)
    readonly property real padTop: Breakpoints.paddingTop(windowWidth)
    readonly property real padRight: Breakpoints.paddingRight(windowWidth)
    readonly property real padBottom: Breakpoints.paddingBottom(windowWidth)

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + view.padTop + view.padBottom
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            x: view.padLeft + Math.max(0, (scroller.width - view.padLeft - view.padRight - width) / 2)
            y: view.padTop
            width: Math.min(520, scroller.width - view.padLeft - view.padRight)
            spacing: Theme.gap

            UiText {
                Layout.fillWidth: true
                Layout.bottomMargin: Theme.tinyGap
                text: "Настройки"
                role: Theme.displayLarge
                Accessible.role: Accessible.Heading
            }

            SettingsCard {
                objectName: "backgroundSection"
                title: "Работа в фоне"
                SwitchRow {
                    objectName: "launchAtLogin"
                    title: "Запускать при входе в систему"
                    checked: view.settings?.launchAtLogin ?? false
                    onToggled: (on) => view.settings.setLaunchAtLogin(on)
                }
                SwitchRow {
                    objectName: "closeToTray"
                    title: "Сворачивать в трей при закрытии"
                    subtitle: "Если выключено, закрытие окна отключает VPN и завершает QOR."
                    checked: view.settings?.closeToTray ?? false
                    switchEnabled: view.settings?.closeToTrayEnabled ?? false
                    onToggled: (on) => view.settings.setCloseToTray(on)
                }
            }

            SettingsCard {
                objectName: "transportSection"
                title: "Режим подключения"
                subtitle: "Выберите, как QOR будет соединяться с серверами. Применится при следующем подключении."
                Repeater {
                    model: view.settings ? view.settings.transportRows : null
                    delegate: TransportRow {
                        objectName: "transportRow"
                        title: model.title
                        description: model.description
                        selected: model.selected
                        enabled: model.active
                        onClicked: view.settings.chooseTransport(index)
                    }
                }
            }

            SettingsCard {
                objectName: "splitTunnelSection"
                title: "Раздельное туннелирование"
                LinkRow {
                    objectName: "splitTunnelRow"
                    title: "Что пускать мимо VPN, а что — через"
                    subtitle: view.settings?.splitSummary ?? ""
                    onClicked: view.settings.openSplitTunnel()
                }
            }

            SettingsCard {
                objectName: "supportSection"
                title: "Поддержка"
                LinkRow {
                    objectName: "supportRow"
                    iconGlyph: Icons.mail
                    title: "Поддержка"
                    subtitle: view.settings?.supportEmail ?? ""
                    onClicked: view.settings.openSupport()
                }
            }

            UiText {
                objectName: "platformNote"
                Layout.fillWidth: true
                Layout.topMargin: Theme.tinyGap
                visible: text.length > 0
                text: view.settings?.platformNote ?? ""
                role: Theme.bodySmall
            }
        }
    }
}
