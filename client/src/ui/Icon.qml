// One glyph of the icon font. Decorative: the control around it carries the name.
import QtQuick
import Qor.Ui

Text {
    property string glyph
    property int size: Theme.iconSize
    text: glyph
    font.family: Fonts.icons
    font.pixelSize: size
    color: Theme.textPrimary
    verticalAlignment: Text.AlignVCenter
    horizontalAlignment: Text.AlignHCenter
    Accessible.ignored: true
}
