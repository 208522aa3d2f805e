import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Qor.Ui

// The home tab: brand mark, then one of three layouts chosen by the home access state,
// in a centred scrolling column at most 520 px wide, over the animated backdrop.
Item {
    id: view
    // The view model; the shell hands it over once it has made this tab.
    property var home: null
    objectName: "HomeView"
    // The screen padding follows the window's width, as the shell's breakpoint does.
    readonly property real windowWidth: Window.window ? Window.window.width : width
    readonly property real padLeft: Breakpoints.paddingLeft(windowWidth)
    readonly property real padTop: Breakpoints.paddingTop(windowWidth)
    readonly property real padRight: Breakpoints.paddingRight(windowWidth)
    readonly property real padBottom: Breakpoints.paddingBottom(windowWidth)

    HomeBackdrop {
        anchors.fill: parent
        tint: view.home?.backdropColour ?? HomePalette.page
        tintAlpha: view.home?.backdropAlpha ?? 0
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + view.padTop + view.padBottom
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            x: view.padLeft + Math.max(0, (scroller.width - view.padLeft - view.padRight - width) / 2)
            y: view.padTop
            width: Math.min(520, scroller.width - view.padLeft - view.padRight)
            spacing: 0

            QorMark { Layout.preferredHeight: 22; Layout.preferredWidth: 22 * 2.75 }
            Item { implicitHeight: 10 }
            Loader {
                id: layoutLoader
                Layout.fillWidth: true
                // Never shorter than the screen, so the active layout can push its lower
                // block down and the key-less layouts sit centred.
                Layout.preferredHeight: Math.max(item ? item.implicitHeight : 0,
                                                 scroller.height - view.padTop - view.padBottom - 30)
                sourceComponent: (view.home?.layout ?? "") === "active" ? activeLayout
                               : (view.home?.layout ?? "") === "inactive" ? inactiveLayout : noKeyLayout
            }
        }
    }

    Component {
        id: noKeyLayout
        Item {
            implicitHeight: content.implicitHeight
            NoKeyLayout { id: content; home: view.home; width: parent.width; anchors.verticalCenter: parent.verticalCenter }
        }
    }
    Component {
        id: inactiveLayout
        Item {
            implicitHeight: content.implicitHeight
            InactiveLayout { id: content; home: view.home; width: parent.width; anchors.verticalCenter: parent.verticalCenter }
        }
    }
    Component {
        id: activeLayout
        ActiveLayout { home: view.home }
    }
}
