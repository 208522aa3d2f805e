// The profile tab ("/profile", "Доступ"): the app bar with the account sign-out and the
// app's exit, then the body by profile state: a progress indicator, the error view, or
// the account's cards. The title sits 16 from the left on compact windows, else 24.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Qor.Ui
import Qor.Features.Access

Item {
    id: view
    // The view model; the shell hands it over once it has made this tab.
    property var profile: null
    onProfileChanged: if (profile) profile.viewShown()
    objectName: "ProfileView"
    readonly property bool compact: Breakpoints.isCompact(width)

    RowLayout {
        id: appBar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: view.compact ? Theme.cardPadding : Theme.cardPadding + Theme.smallGap
        anchors.rightMargin: Theme.smallGap
        height: Theme.appBarHeight
        UiText {
            Layout.fillWidth: true
            text: "Доступ"
            role: Theme.titleLarge
            Accessible.role: Accessible.Heading
        }
        IconButton {
            objectName: "signOutAction"
            iconGlyph: "person_remove"
            tip: "Выход из сессии"
            onClicked: signOutDialog.open()
        }
        IconButton {
            iconGlyph: Icons.logout
            tip: "Выход из приложения"
            onClicked: view.profile?.quitApp()
        }
    }

    ConfirmDialog {
        id: signOutDialog
        objectName: "signOutDialog"
        title: "Выйти из аккаунта?"
        text: "Вы выйдете из аккаунта. Ключ и текущее подключение сохранятся — VPN продолжит работать, войти в аккаунт можно будет снова."
        confirmLabel: "Выйти"
        onConfirmed: view.profile?.signOutAccount()
    }

    Spinner {
        anchors.centerIn: parent
        visible: view.profile !== null && view.profile.body === "loading"
        color: Theme.accent
    }

    ColumnLayout {
        objectName: "profileError"
        visible: view.profile !== null && view.profile.body === "error"
        anchors.centerIn: parent
        width: Math.min(420, view.width - 32)
        spacing: Theme.gap
        UiText {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: view.profile?.errorTitle ?? ""
            role: Theme.titleMedium
        }
        UiText {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: view.profile?.errorText ?? ""
            color: Theme.textSecondary
        }
        PrimaryButton {
            Layout.alignment: Qt.AlignHCenter
            label: "Повторить"
            onClicked: view.profile?.retryProfile()
        }
    }

    Flickable {
        id: scroller
        visible: view.profile !== null && (view.profile.body === "loaded" || view.profile.body === "tgOnly")
        anchors.top: appBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        contentWidth: width
        contentHeight: column.implicitHeight + 8 + 32
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            x: 16 + Math.max(0, (scroller.width - 32 - width) / 2)
            y: 8
            width: Math.min(720, scroller.width - 32)
            spacing: Theme.gap
            AccountIdentityCard { profile: view.profile }
            NonTgWarningCard { profile: view.profile }
            TelegramLinkCard { profile: view.profile }
            NoKeyCard { profile: view.profile }
            AccountSummaryCard { profile: view.profile }
            SessionsCard { profile: view.profile }
            LinkedKeysSection {
                profile: view.profile
                onDetails: (row) => {
                    details.row = row
                    details.open()
                }
            }
            AccountDangerZone { profile: view.profile }
        }
    }

    KeyDetailsSheet { id: details; profile: view.profile }
}
