// The frame of the three tabs: the sidebar beside the tab on wide windows, the bottom
// bar under it on compact ones. Resizing swaps them; the tab stays what it is.
import QtQuick
import Qor.Ui
import Qor.App
import Qor.Features.Home
import Qor.Features.Settings
import Qor.Features.Profile

Rectangle {
    id: shell
    required property Router router
    required property UpdateButtonModel update
    required property AppActions actions
    required property var home
    required property var settings
    required property var profile
    readonly property bool compact: Breakpoints.isCompact(width)

    objectName: "shell"
    color: Theme.pageBackground

    Sidebar {
        id: sidebar
        objectName: "sidebar"
        visible: !shell.compact
        width: Theme.sidebarWidth
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        router: shell.router
        update: shell.update
        actions: shell.actions
    }

    Loader {
        id: tab
        objectName: "tab"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.left: shell.compact ? parent.left : sidebar.right
        anchors.bottom: shell.compact ? bottomNav.top : parent.bottom
        sourceComponent: ({ home: homeView, profile: profileView, settings: settingsView })[shell.router.routeName] ?? null
        // The tab's model reaches the view as the tab is made.
        onLoaded: {
            if (item.objectName === "HomeView") item["home"] = shell.home
            else if (item.objectName === "SettingsView") item["settings"] = shell.settings
            else if (item.objectName === "ProfileView") item["profile"] = shell.profile
        }
    }
    Component { id: homeView; HomeView {} }
    Component { id: profileView; ProfileView {} }
    Component { id: settingsView; SettingsView {} }

    BottomNav {
        id: bottomNav
        objectName: "bottomNav"
        visible: shell.compact
        height: shell.compact ? Theme.bottomBarHeight : 0
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        router: shell.router
    }
}
