import QtQuick
import velkora.settingsManager 1.0
import velkora.themeManager 1.0

// A missed call in the message list: its time, and a box that calls back.
Item {
    id: root
    objectName: "ChatMissedCall"

    property string time: ""
    property string date: ""
    property int padding: 0
    property bool selected: false
    property bool group: false

    signal callBack

    width: ListView.view ? ListView.view.width : 0
    height: dateSection.height + root.padding + callBox.height

    DateSection {
        id: dateSection
        section: root.date
        visible: root.date !== ""
        anchors.top: parent.top
    }
    Rectangle {
        id: callBox
        objectName: "callBackBox"
        anchors.top: dateSection.bottom
        anchors.topMargin: root.padding
        anchors.left: parent.left
        width: Math.max(label.implicitWidth, timeText.implicitWidth) + 20
        height: label.height + timeText.height + 18
        radius: 10
        color: ThemeManager.incomingBubble

        Text {
            id: label
            x: 10
            y: 7
            text: qsTr("Missed call")
            color: "#E5484D"
            font.pixelSize: SettingsManager.textSize
        }
        Text {
            id: timeText
            objectName: "time"
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.top: label.bottom
            anchors.topMargin: 4
            text: root.time
            textFormat: Text.PlainText
            color: ThemeManager.secondaryForeground
            font.pixelSize: SettingsManager.textSize - 3
        }
        MouseArea {
            anchors.fill: parent
            onClicked: root.callBack()
        }
    }
}
