import QtQuick
import QtQuick.Layouts

// Live figures while connected: ping, session clock and, with the statistics endpoint,
// the two rates and the totals. Its poller lives exactly as long as this card and pauses
// while the window is hidden.
ColumnLayout {
    id: card
    objectName: "connectionMetrics"
    required property var home
    spacing: 8

    // Created once the card is complete (and its model known), owned by the card.
    property var metrics: null
    Binding { target: card.metrics; property: "connectedSince"; value: (card.home?.connectedSince ?? undefined); when: card.metrics !== null }
    Binding {
        target: card.metrics
        property: "active"
        value: card.visible && card.Window.window !== null && card.Window.window.visible
        when: card.metrics !== null
    }
    // After the first frame: one traffic poll, one ping, then the timers.
    Component.onCompleted: {
        metrics = home ? home.createMetrics(card) : null
        if (metrics)
            Qt.callLater(metrics.start)
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: cells.implicitHeight
        radius: 14
        color: HomePalette.card
        border.color: HomePalette.hairline
        RowLayout {
            id: cells
            anchors.left: parent.left
            anchors.right: parent.right
            spacing: 0
            MetricCell {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                glyph: "network_check"
                value: card.metrics ? card.metrics.ping : "—"
                valueColour: HomePalette.role(card.metrics ? card.metrics.pingColour : "primary")
                caption: "пинг"
                tappable: card.metrics !== null && card.metrics.pingTappable
                onTapped: card.metrics.measurePing()
            }
            Rectangle { implicitWidth: 1; Layout.fillHeight: true; color: HomePalette.hairline }
            MetricCell {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                glyph: "timer"
                value: card.metrics ? card.metrics.session : "00:00"
                caption: "сессия"
            }
            Rectangle {
                implicitWidth: 1; Layout.fillHeight: true; color: HomePalette.hairline
                visible: card.metrics !== null && card.metrics.hasEndpoint
            }
            MetricCell {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                visible: card.metrics !== null && card.metrics.hasEndpoint
                glyph: "arrow_downward"
                value: card.metrics ? card.metrics.downloadRate : "…"
                caption: "приём"
            }
            Rectangle {
                implicitWidth: 1; Layout.fillHeight: true; color: HomePalette.hairline
                visible: card.metrics !== null && card.metrics.hasEndpoint
            }
            MetricCell {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                visible: card.metrics !== null && card.metrics.hasEndpoint
                glyph: "arrow_upward"
                value: card.metrics ? card.metrics.uploadRate : "…"
                caption: "отдача"
            }
        }
    }
    Text {
        Layout.alignment: Qt.AlignHCenter
        visible: card.metrics !== null && card.metrics.hasEndpoint
        text: card.metrics ? card.metrics.totals : ""
        font.family: HomePalette.fontFamily
        font.pixelSize: 12
        color: HomePalette.muted
    }
}
