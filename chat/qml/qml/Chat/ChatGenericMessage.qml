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

    // The day header, made the first time the row opens a day (most do not), then kept.
    property Item dateSection: null

    function makeDateSection() {
        if (!dateSection && date !== "")
            dateSection = dateSectionPart.createObject(main)
    }

    onDateChanged: makeDateSection()
    Component.onCompleted: makeDateSection()

    width: parent ? parent.width : 0
    height: rectangle.height + 20 + (dateSection ? dateSection.height : 0)

    Component {
        id: dateSectionPart
        DateSection {
            objectName: "dateSection"
            // Made after the pill, stacked below it as it would be declared.
            z: -1
            section: main.date
            visible: main.date !== ""
            anchors.top: parent.top
        }
    }
    Rectangle {
        id: rectangle
        objectName: "rectangle"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: main.dateSection ? main.dateSection.bottom : parent.top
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
