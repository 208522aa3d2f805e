// The window shown instead of the app when its start failed: what happened, the error
// and the log's path (both selectable), a report to copy, and the way out.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Qor.Ui
import Qor.App

ApplicationWindow {
    id: window
    required property BootFailureModel model
    title: "QOR VPN"
    width: 720
    height: 560
    visible: false
    color: Theme.pageBackground
    font.family: Theme.fontFamily
    palette.window: Theme.pageBackground
    palette.windowText: Theme.textPrimary
    palette.highlight: Theme.accent
    palette.highlightedText: Theme.textOnAccent
    palette.toolTipBase: Theme.raisedSurface
    palette.toolTipText: Theme.textPrimary

    ScrollView {
        anchors.fill: parent
        contentWidth: availableWidth
        ColumnLayout {
            width: Math.min(Theme.failureMaxWidth, parent.width - 2 * Theme.cardPadding)
            x: (parent.width - width) / 2
            spacing: Theme.gap
            Item { implicitHeight: Theme.cardPadding }
            UiText {
                Layout.fillWidth: true
                text: window.model.title
                role: Theme.titleLarge
                Accessible.role: Accessible.Heading
            }
            UiText {
                Layout.fillWidth: true
                text: window.model.explanation
                role: Theme.bodyMedium
            }
            SelectableText {
                objectName: "failureError"
                Layout.fillWidth: true
                text: window.model.error
            }
            SelectableText {
                objectName: "failureLog"
                Layout.fillWidth: true
                visible: window.model.logLine.length > 0
                text: window.model.logLine
            }
            RowLayout {
                spacing: Theme.gap
                PrimaryButton {
                    label: window.model.copyLabel
                    iconGlyph: Icons.copy
                    onClicked: window.model.copyReport()
                }
                SecondaryButton {
                    label: window.model.closeLabel
                    onClicked: window.model.close()
                }
            }
        }
    }
}
