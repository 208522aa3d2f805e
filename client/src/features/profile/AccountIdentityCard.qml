// Who is signed in with Google or Apple: the avatar (an HTTPS picture, else a letter
// badge), the e-mail and "Вход через …".
import QtQuick
import QtQuick.Layouts
import Qor.Ui

ProfileCard {
    id: card
    required property var profile
    visible: card.profile.showIdentity
    RowLayout {
        spacing: Theme.gap
        Item {
            implicitWidth: 44
            implicitHeight: 44
            Rectangle {
                anchors.fill: parent
                radius: width / 2
                visible: avatar.status !== Image.Ready
                color: card.profile.avatarLetter === "G" ? "#4285F4" : Theme.raisedSurface
                UiText {
                    anchors.centerIn: parent
                    text: card.profile.avatarLetter
                    role: Theme.titleMedium
                    color: "#FFFFFF"
                    Accessible.ignored: true
                }
            }
            Image {
                id: avatar
                anchors.fill: parent
                source: card.profile.avatarUrl
                fillMode: Image.PreserveAspectCrop
                visible: status === Image.Ready
                asynchronous: true
                Accessible.ignored: true
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            UiText { Layout.fillWidth: true; text: card.profile.identityName; role: Theme.titleMedium; wrapMode: Text.NoWrap; elide: Text.ElideRight }
            UiText { Layout.fillWidth: true; text: card.profile.identitySubtitle; role: Theme.bodySmall }
        }
    }
}
