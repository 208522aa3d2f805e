import QtQuick

// A glyph of the icon font, by its name.
Text {
    property string name
    property real size: 18
    text: name
    font.family: HomePalette.iconFamily
    font.pixelSize: size
    color: HomePalette.primary
    Accessible.ignored: true
}
