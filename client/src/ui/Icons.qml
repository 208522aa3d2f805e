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
    readonly property string radioOn: "\ue837"
    readonly property string radioOff: "\ue836"
    readonly property string checkBoxOn: "\ue834"
    readonly property string checkBoxOff: "\ue835"
    readonly property string chevronRight: "\ue5cc"
    readonly property string mail: "\ue158"
    readonly property string globe: "\ue80b"
    readonly property string add: "\ue145"
    readonly property string link: "\ue157"
    readonly property string tree: "\ue97a"
    readonly property string code: "\ue86f"
    readonly property string list: "\ue896"
    readonly property string search: "\ue8b6"
    readonly property string apps: "\ue5c3"
    readonly property string program: "\ue30c"
    readonly property string power: "\ue8ac"
}
