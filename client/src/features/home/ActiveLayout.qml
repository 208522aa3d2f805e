import QtQuick
import QtQuick.Layouts
import Qor.Ui

// The dial block at the top, the rest at the bottom.
ColumnLayout {
    id: layout
    required property var home
    spacing: 16
    DialHero { Layout.fillWidth: true; home: layout.home }
    ErrorBanner {
        Layout.fillWidth: true
        visible: (layout.home?.showErrorBanner ?? false)
        message: (layout.home?.errorMessage ?? "")
    }
    Loader {
        Layout.fillWidth: true
        active: (layout.home?.showMetrics ?? false)
        visible: active
        sourceComponent: ConnectionMetrics { home: layout.home }
    }
    Item { Layout.fillHeight: true }
    CurrentKeyCard {
        Layout.fillWidth: true
        visible: (layout.home?.showCurrentKey ?? false)
        home: layout.home
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 10
        SecondaryButton {
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            label: (layout.home?.accountButtonLabel ?? "")
            iconGlyph: (layout.home?.accountButtonAction ?? "") === "profile" ? "qr_code" : "login"
            onClicked: layout.home?.tapAccountButton()
        }
        SecondaryButton {
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            label: "Сменить ключ"
            iconGlyph: "swap_horiz"
            iconColor: HomePalette.secondary
            onClicked: layout.home?.switchKey()
        }
    }
    HomeTagline { Layout.fillWidth: true }
}
