import QtQuick

Text {
    text: "Безопасное соединение и защита данных. QOR VPN активирует подключение, когда есть активный доступ."
    horizontalAlignment: Text.AlignHCenter
    wrapMode: Text.WordWrap
    font.family: HomePalette.fontFamily
    font.pixelSize: 12
    color: HomePalette.muted
}
