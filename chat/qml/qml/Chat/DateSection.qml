import QtQuick
import velkora.settingsManager 1.0
import velkora.themeManager 1.0

// The day a message opens, above it: a pill centred at the top; no height while there is no day.
Item {
    id: section

    property string text: ""

    width: parent ? parent.width : 0
    height: text === "" ? 0 : dateText.height + 20
    visible: text !== ""

    Rectangle {
        objectName: "datePill"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.topMargin: 8
        width: dateText.width + 20
        height: dateText.height + 10
        radius: height / 2
        color: Qt.rgba(ThemeManager.foreground.r, ThemeManager.foreground.g, ThemeManager.foreground.b, 0.08)

        Text {
            id: dateText
            objectName: "dateText"
            anchors.centerIn: parent
            text: section.text
            textFormat: Text.PlainText
            font.bold: true
            color: ThemeManager.foreground
            font.pixelSize: SettingsManager.textSize - 2
        }
    }
}
