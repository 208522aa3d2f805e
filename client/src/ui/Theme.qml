// The app's one theme, dark: the palette colours that carry meaning, the text roles and
// the sizes every view uses. No view writes a colour or a size of its own.
pragma Singleton
import QtQuick
import Qor.Ui

QtObject {
    // Palette
    readonly property color pageBackground: "#050A08"
    readonly property color navBackground: "#070D0A"
    readonly property color cardSurface: "#0C1411"
    readonly property color raisedSurface: "#111A16"
    readonly property color divider: "#1A2620"
    readonly property color textPrimary: "#E6F1EA"
    readonly property color textSecondary: "#93A79C"
    readonly property color textMuted: "#5C6E65"
    readonly property color accent: "#37E06A"
    readonly property color textOnAccent: "#04120B"
    readonly property color accentDisabled: "#14301F"
    readonly property color telegram: "#2AA3F0"
    readonly property color warningTone: "#E0A93F"
    readonly property color errorTone: "#E0563F"
    readonly property color idle: "#4A5B53"
    // Tints drawn over a surface (the selected navigation row, the icon square of a card).
    readonly property color accentTint: Qt.rgba(accent.r, accent.g, accent.b, 0.12)
    readonly property color selectedRow: raisedSurface

    // Text roles: family, pixel size, weight, line height (a multiple of the size), colour.
    readonly property var displayLarge: ({ size: 28, weight: Font.DemiBold, lineHeight: 1.2, color: textPrimary })
    readonly property var titleLarge: ({ size: 22, weight: Font.DemiBold, lineHeight: 1.3, color: textPrimary })
    readonly property var titleMedium: ({ size: 16, weight: Font.DemiBold, lineHeight: 1.4, color: textPrimary })
    readonly property var bodyMedium: ({ size: 14, weight: Font.Normal, lineHeight: 1.5, color: textPrimary })
    readonly property var bodySmall: ({ size: 12, weight: Font.Normal, lineHeight: 1.4, color: textSecondary })
    readonly property var labelLarge: ({ size: 14, weight: Font.DemiBold, lineHeight: 1.2, color: textPrimary })
    readonly property string fontFamily: Fonts.text
    readonly property string monoFamily: Fonts.mono
    readonly property real monoLetterSpacing: 0.4

    // Sizes (logical pixels)
    readonly property int sidebarWidth: 200
    readonly property int bottomBarHeight: 72
    readonly property int buttonHeight: 48
    readonly property int radius: 12
    readonly property int smallRadius: 8
    readonly property int pillRadius: 999
    readonly property int iconSize: 20
    readonly property int smallIconSize: 16
    readonly property int gap: 12
    readonly property int smallGap: 8
    readonly property int tinyGap: 4
    readonly property int cardPadding: 16
    readonly property int navPadding: 12
    readonly property int navItemHeight: 44
    readonly property int brandBadge: 28
    readonly property int dot: 8
    readonly property int hairline: 1
    readonly property int spinner: 18
    readonly property int snackBarMaxWidth: 560
    readonly property int failureMaxWidth: 560
    readonly property int appBarHeight: 56
    readonly property int indicatorWidth: 56
    readonly property int indicatorHeight: 30

    // Motion: theme changes animate 200 ms, linearly.
    readonly property int themeAnimation: 200
}
