import QtQuick
import QtQuick.Layouts
import velkora.themeManager 1.0

// A title with a value text on the right; the page that declares it reacts to clicked().
SettingsItemBase {
    id: settingsItemClickable

    property alias mTitle: title.text
    property alias mValue: value.text

    mContentItem: RowLayout {
        anchors.fill: parent
        anchors.margins: 8
        spacing: 10

        Text {
            id: title
            objectName: "title"
            Layout.alignment: Qt.AlignVCenter
            font.pixelSize: 14
            color: ThemeManager.foreground
            verticalAlignment: Text.AlignVCenter
        }
        Item {
            objectName: "filler"
            Layout.fillWidth: true
        }
        Text {
            id: value
            objectName: "value"
            Layout.alignment: Qt.AlignVCenter
            font.pixelSize: 14
            color: ThemeManager.secondaryForeground
            verticalAlignment: Text.AlignVCenter
        }
    }
}
