import QtQuick
import QtQuick.Layouts

ColumnLayout {
    id: layout
    required property var home
    spacing: 20
    HeroStatusCard {
        Layout.fillWidth: true
        pill: (layout.home?.heroPill ?? "")
        title: (layout.home?.heroTitle ?? "")
        subtitle: (layout.home?.heroSubtitle ?? "")
        glyphColour: HomePalette.role((layout.home?.heroGlyphColour ?? ""))
    }
    HomeKeysCard { Layout.fillWidth: true; home: layout.home }
    AccessRequiredSection { Layout.fillWidth: true; home: layout.home }
    HomeFooterInfo { Layout.fillWidth: true; home: layout.home }
}
