pragma Singleton
import QtQuick
import Qor.Ui

// The home screen's door to the app's Theme: the colour roles its view model names
// ("accent", "warning", …) looked up by name, and the families it draws with.
QtObject {
    readonly property color page: Theme.pageBackground
    readonly property color card: Theme.cardSurface
    readonly property color raised: Theme.raisedSurface
    readonly property color hairline: Theme.divider
    readonly property color primary: Theme.textPrimary
    readonly property color secondary: Theme.textSecondary
    readonly property color muted: Theme.textMuted
    readonly property color accent: Theme.accent
    readonly property color telegram: Theme.telegram
    readonly property color warning: Theme.warningTone
    readonly property color error: Theme.errorTone
    readonly property color idleGrey: Theme.idle

    readonly property string fontFamily: Theme.fontFamily
    readonly property string monoFamily: Fonts.mono
    readonly property string iconFamily: Fonts.icons

    function role(name) {
        switch (name) {
        case "secondary": return secondary
        case "muted": return muted
        case "accent": return accent
        case "warning": return warning
        case "error": return error
        case "idleGrey": return idleGrey
        case "telegram": return telegram
        default: return primary
        }
    }
    function alpha(c, a) { return Qt.rgba(c.r, c.g, c.b, a) }
}
