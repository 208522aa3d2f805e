// Text in one of the theme's roles (Theme.bodyMedium unless told otherwise).
import QtQuick
import Qor.Ui

Text {
    property var role: Theme.bodyMedium
    font.family: Theme.fontFamily
    font.pixelSize: role.size
    font.weight: role.weight
    // A role's line height spaces wrapped lines; a one-line label keeps its box tight,
    // so rows centre it with their icons.
    lineHeight: wrapMode === Text.NoWrap ? 1 : role.lineHeight
    lineHeightMode: Text.ProportionalHeight
    color: role.color
    wrapMode: Text.WordWrap
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
