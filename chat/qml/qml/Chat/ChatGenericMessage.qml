import QtQuick
import velkora.settingsManager 1.0
import velkora.themeManager 1.0

// A group event in the message list: its sentence on a centred pill under the day it opens. It
// takes no clicks and shows no selection. The sentence may carry a peer's name: plain text.
Item {
    id: main
    objectName: "ChatGenericMessage"

    property string text: ""
    property string date: ""
    // Accepted from the list, not shown.
    property bool selected: false

    width: parent ? parent.width : 0
    height: rectangle.height + 20 + dateSection.height

    DateSection {
        id: dateSection
        section: main.date
        visible: main.date !== ""
        anchors.top: parent.top
    }
    Rectangle {
        id: rectangle
        objectName: "rectangle"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: dateSection.bottom
        anchors.topMargin: 8
        width: Math.min(main.width - 40, info.implicitWidth + 30)
        height: info.implicitHeight + 14
        radius: 20
        color: ThemeManager.bubbleInternalOverlay

        Text {
            id: info
            objectName: "info"
            anchors.fill: parent
            anchors.leftMargin: 15
            anchors.topMargin: 7
            wrapMode: Text.WordWrap
            text: main.text
            textFormat: Text.PlainText
            font.pixelSize: SettingsManager.textSize
            color: ThemeManager.foreground
        }
    }
}
