// The sidebar's update button: nothing without an available update; disabled with a
// spinner while the update is applied.
import QtQuick
import Qor.Ui
import Qor.App

Item {
    id: holder
    required property UpdateButtonModel model
    visible: model.available
    implicitHeight: model.available ? Theme.buttonHeight : 0

    PrimaryButton {
        anchors.fill: parent
        label: holder.model.label
        iconGlyph: Icons.update
        busy: holder.model.busy
        // The sidebar is narrow: room for the version before it is cut.
        sidePadding: Theme.tinyGap
        glyphSize: Theme.smallIconSize
        onClicked: holder.model.start()
    }
}
