// The busy indicator of buttons and snack bars.
import QtQuick
import QtQuick.Controls.Basic
import Qor.Ui

BusyIndicator {
    id: spinner
    property color color: Theme.textOnAccent
    implicitWidth: Theme.spinner
    implicitHeight: Theme.spinner
    running: visible
    Accessible.name: "Загрузка"
    contentItem: Item {
        RotationAnimator on rotation {
            from: 0; to: 360; duration: 900; loops: Animation.Infinite; running: spinner.running
        }
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: "transparent"
            border.width: 2
            border.color: spinner.color
            opacity: 0.25
        }
        Rectangle {
            width: parent.width / 3; height: width
            radius: width / 2
            color: spinner.color
            anchors.horizontalCenter: parent.horizontalCenter
        }
    }
}
