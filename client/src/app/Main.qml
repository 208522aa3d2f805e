// The QOR window: the shell around the current tab, or a full-window page pushed over
// it, and the app's one snack bar. Created hidden; the app shows it after its first frame.
import QtQuick.Controls
import QtQuick.Controls.Basic
import Qor.Ui
import Qor.App
import Qor.Features.Settings
import Qor.Features.Access

ApplicationWindow {
    id: window
    required property Router router
    required property SnackBars snackBars
    required property UpdateButtonModel update
    required property AppActions actions
    required property var home
    required property var settings
    required property var splitTunnel
    required property var sheets
    required property var profile

    title: "QOR VPN"
    width: 1100
    height: 720
    minimumWidth: 360
    minimumHeight: 480
    visible: false
    color: Theme.pageBackground
    font.family: Theme.fontFamily
    font.pixelSize: Theme.bodyMedium.size
    palette.window: Theme.pageBackground
    palette.windowText: Theme.textPrimary
    palette.base: Theme.cardSurface
    palette.alternateBase: Theme.raisedSurface
    palette.text: Theme.textPrimary
    palette.button: Theme.cardSurface
    palette.buttonText: Theme.textPrimary
    palette.highlight: Theme.accent
    palette.highlightedText: Theme.textOnAccent
    palette.toolTipBase: Theme.raisedSurface
    palette.toolTipText: Theme.textPrimary
    palette.placeholderText: Theme.textMuted
    palette.mid: Theme.divider
    palette.dark: Theme.divider
    palette.light: Theme.raisedSurface
    palette.brightText: Theme.textPrimary
    palette.link: Theme.accent

    readonly property bool compact: Breakpoints.isCompact(width)

    // The shell stays under a page pushed over it, so going back finds its tab as it was.
    ShellView {
        anchors.fill: parent
        visible: window.router.inShell
        router: window.router
        update: window.update
        actions: window.actions
        home: window.home
        settings: window.settings
        profile: window.profile
    }
    SplitTunnelView {
        anchors.fill: parent
        visible: !window.router.inShell
        split: window.splitTunnel
        onBack: window.router.pop()
    }

    // The access sheets and the dialog, modal over the window.
    SheetLayer {
        anchors.fill: parent
        sheets: window.sheets
    }

    SnackBar {
        objectName: "snackBar"
        // Above the sheets, so what a sheet copies is said over it.
        parent: Overlay.overlay
        z: 100
        visible: window.snackBars.visible
        message: window.snackBars.text
        busy: window.snackBars.busy
        actionLabel: window.snackBars.actionLabel
        width: Math.min(Theme.snackBarMaxWidth, window.width - 2 * Theme.gap)
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: window.compact && window.router.inShell ? Theme.bottomBarHeight + Theme.gap : Theme.gap
        onActionTriggered: window.snackBars.triggerAction()
        onDismissed: window.snackBars.dismiss()
    }
}
