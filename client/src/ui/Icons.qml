// Glyphs of the icon font by name (its code points). The font has one style; a selected
// navigation item is marked by colour and weight instead of a filled outline.
pragma Singleton
import QtQml

QtObject {
    readonly property string home: "\ue88a"
    readonly property string qrCode: "\uef6b"
    readonly property string settings: "\ue8b8"
    readonly property string logout: "\ue9ba"
    readonly property string update: "\ue923"
    readonly property string key: "\ue73c"
    readonly property string login: "\uea77"
    readonly property string shield: "\ue9e0"
    readonly property string info: "\ue88e"
    readonly property string back: "\ue5c4"
    readonly property string copy: "\ue14d"
    readonly property string close: "\ue5cd"
}
