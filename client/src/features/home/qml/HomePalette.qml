pragma Singleton
import QtQuick

// The home screen's one door to the app's palette: colour roles named by the view
// models ("accent", "warning", …) and the few fixed colours of this screen.
QtObject {
    readonly property color page: "#050A08"
    readonly property color card: "#0C1411"
    readonly property color raised: "#111A16"
    readonly property color hairline: "#1A2620"
    readonly property color primary: "#E6F1EA"
    readonly property color secondary: "#93A79C"
    readonly property color muted: "#5C6E65"
    readonly property color accent: "#37E06A"
    readonly property color textOnAccent: "#04120B"
    readonly property color telegram: "#2AA3F0"
    readonly property color warning: "#E0A93F"
    readonly property color error: "#E0563F"
    readonly property color idleGrey: "#4A5B53"

    readonly property string fontFamily: "Inter"
    readonly property string monoFamily: "Consolas"
    readonly property string iconFamily: "Material Icons"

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
