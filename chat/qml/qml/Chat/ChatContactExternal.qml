import QtQuick
import velkora.settingsManager 1.0
import velkora.themeManager 1.0

// A received contact card in the message list, in its plain form: the bubble with its text, the quoted
// message it answers, the day above it, and the clicks the list acts on.
Item {
    id: root
    objectName: "ChatContactExternal"

    property string number: ""
    property string name: ""
    property bool contentLoading: false
    property string text: ""
    property bool reply: false
    property string reply_text: ""
    property string reply_user: ""
    property string time: ""
    property string date: ""
    property int padding: 0
    property bool group: false
    property bool selected: false
    property int sn: -1
    property string tag: ""
    property int src: -1
    property string initial_avatar: ""
    property string username: ""
    property bool show_group_info: false

    property int custom_margin: 8
    property int custom_radius: 10

    signal itemClicked(int index, bool rightButton, bool selected)
    signal replyClicked()

    width: ListView.view ? ListView.view.width : 0
    height: dateSection.height + root.padding + bubble.height

    DateSection {
        id: dateSection
        section: root.date
        visible: root.date !== ""
        anchors.top: parent.top
    }

    MouseArea {
        objectName: "rowArea"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: (aMouse) => root.itemClicked(index, aMouse.button === Qt.RightButton, root.selected)
    }

    Rectangle {
        id: bubble
        objectName: "bubble"
        anchors.top: dateSection.bottom
        anchors.topMargin: root.padding
        anchors.left: parent.left
        width: Math.min(Math.max(content.widest, 60) + 20, root.width * 0.75)
        height: content.height + 14
        radius: 10
        color: root.selected ? ThemeManager.secondaryAccent : ThemeManager.incomingBubble

        Column {
            id: content
            readonly property real widest: Math.max(nameText.implicitWidth, replyBox.visible ? replyBox.naturalWidth : 0,
                                                    bodyText.implicitWidth, timeText.implicitWidth)
            x: 10
            y: 7
            width: bubble.width - 20
            spacing: 4

            Text {
                id: nameText
                objectName: "username"
                visible: root.group && root.show_group_info
                text: root.username
                width: parent.width
                elide: Text.ElideRight
                textFormat: Text.PlainText
                color: ThemeManager.accent
                font.bold: true
                font.pixelSize: SettingsManager.textSize - 1
            }
            ReplyExternal {
                id: replyBox
                objectName: "quoted"
                row: root
                custom_width: content.width + 2 * root.custom_margin
            }
            Text {
                id: bodyText
                objectName: "body"
                width: parent.width
                text: root.name !== "" ? root.name + "\n" + root.number : root.number
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: ThemeManager.foreground
                font.pixelSize: SettingsManager.textSize
            }
            Text {
                id: timeText
                objectName: "time"
                anchors.right: parent.right
                text: root.time
                textFormat: Text.PlainText
                color: ThemeManager.secondaryForeground
                font.pixelSize: SettingsManager.textSize - 3
            }
        }
    }
}
