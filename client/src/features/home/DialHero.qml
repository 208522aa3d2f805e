import QtQuick
import QtQuick.Layouts

// The dial with its title and subtitle, and the mode chips while a tunnel comes up or is up.
ColumnLayout {
    id: hero
    required property var home
    spacing: 0

    ConnectDial {
        Layout.alignment: Qt.AlignHCenter
        status: (hero.home?.dialStatus ?? "")
        accessibleName: (hero.home?.dialAccessibleName ?? "")
        onTapped: hero.home?.tapDial()
    }
    Item { implicitHeight: 18 }
    Text {
        Layout.fillWidth: true
        text: (hero.home?.dialTitle ?? "")
        horizontalAlignment: Text.AlignHCenter
        font.family: HomePalette.fontFamily
        font.pixelSize: 22
        font.weight: Font.DemiBold
        color: HomePalette.primary
    }
    Item { implicitHeight: 6 }
    Text {
        Layout.fillWidth: true
        text: (hero.home?.dialSubtitle ?? "")
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        font.family: HomePalette.fontFamily
        font.pixelSize: 14
        color: HomePalette.secondary
    }
    Item { implicitHeight: 16; visible: (hero.home?.showModeChips ?? false) }
    // The two chips side by side when they fit, one under the other when not.
    Grid {
        id: chips
        Layout.alignment: Qt.AlignHCenter
        visible: (hero.home?.showModeChips ?? false)
        spacing: 8
        columns: masking.implicitWidth + split.implicitWidth + spacing <= hero.width ? 2 : 1
        horizontalItemAlignment: Grid.AlignHCenter
        ModeChip {
            id: masking
            label: (hero.home?.maskingLabel ?? "")
            tooltip: (hero.home?.maskingTooltip ?? "")
            glyphs: (hero.home?.maskingGlyphs ?? "")
        }
        ModeChip {
            id: split
            label: (hero.home?.splitLabel ?? "")
            tooltip: (hero.home?.splitTooltip ?? "")
            glyphs: (hero.home?.splitGlyphs ?? "")
            tone: HomePalette.role((hero.home?.splitColour ?? ""))
        }
    }
}
