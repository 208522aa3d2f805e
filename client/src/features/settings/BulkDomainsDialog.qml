// "Вставить список": a focused multi-line field of 5 to 12 visible lines; "Добавить"
// closes with the text, which the model adds in one store and reports in a snack bar.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Qor.Ui

ModalCard {
    id: dialog
    objectName: "bulkDomainsDialog"
    property var split: null
    title: "Вставить список"
    text: "Один домен в строке (или через запятую). Ссылки тоже можно — возьмём только домен. «=site.ru» — точно, «/regex/» — регэксп."
    onOpened: {
        area.text = ""
        area.forceActiveFocus()
    }

    ScrollView {
        id: scroll
        Layout.fillWidth: true
        readonly property real lineHeight: area.font.pixelSize * 1.5
        Layout.preferredHeight: Math.min(Math.max(area.lineCount, 5), 12) * lineHeight + area.topPadding + area.bottomPadding
        TextArea {
            id: area
            objectName: "bulkDomainsField"
            placeholderText: "site.ru\nexample.com\n=mail.example.org"
            color: Theme.textPrimary
            wrapMode: TextEdit.Wrap
            Accessible.name: "Вставить список"
            background: Rectangle {
                radius: Theme.smallRadius
                color: Theme.raisedSurface
                border.width: Theme.hairline
                border.color: area.activeFocus ? Theme.accent : Theme.divider
            }
        }
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.smallGap
        SecondaryButton { expand: true; Layout.preferredWidth: 1; label: "Отмена"; onClicked: dialog.close() }
        PrimaryButton {
            objectName: "bulkDomainsAdd"
            expand: true
            Layout.preferredWidth: 1
            iconGlyph: Icons.add
            label: "Добавить"
            onClicked: {
                const typed = area.text
                dialog.close()
                if (dialog.split) dialog.split.addDomainList(typed)
            }
        }
    }
}
