import QtQuick
import QtQuick.Layouts
import velkora.themeManager 1.0
import "qrc:/qt/qml/chat/qml/Chat" as Chat

// A message delegate built from the row frame's parts, as the message delegates build theirs,
// with a line of text for content: the frame's tests and pictures use it. The bubble, the click
// area, the time label and the tick are written out in every row document, which makes them as
// plain items; this folder has them as documents of their own that draw the same.
Item {
    id: main
    property int sn: 1
    property string tag: "t"
    property int src: 104
    property string text: "Test"
    property string time: "11:51"
    property string date: ""
    property int padding: 6
    property bool selected: false
    property bool group: true
    property bool show_group_info: false
    property string initial_avatar: "DD"
    property string username: "Dave Dalton"
    property bool reply: false
    property string reply_text: "Test"
    property string reply_user: "Jane Roe"
    property int flag: 0
    property bool contentLoading: false
    property bool isDeleted: false
    property bool isEdited: false
    property bool received: true
    property int custom_margin: 8
    property int custom_radius: 10

    signal itemClicked(int index, bool rightButton, bool selected)
    signal replyClicked()

    width: parent ? parent.width : 0
    height: messageBubble.height + padding + dateSection.height

    Chat.DateSection {
        id: dateSection
        objectName: "dateSection"
        section: main.date
        visible: main.date !== ""
        anchors.top: parent.top
    }
    MessageRowClickArea {
        objectName: "rowClickArea"
        row: main
        header: dateSection
        rowIndex: 7
        enabled: !main.isDeleted
    }
    Chat.MessageSelection {
        objectName: "selection"
        header: dateSection
        selected: main.selected
    }
    Chat.SenderAvatar {
        id: avatar
        objectName: "avatar"
        spacer: spacer
        shown: main.received && main.group && main.show_group_info
        src: main.src
        initial_avatar: main.initial_avatar
    }
    Chat.MessageSpacer {
        id: spacer
        objectName: "spacer"
        header: dateSection
        padding: main.padding
    }
    MessageBubble {
        id: messageBubble
        objectName: "messageBubble"
        spacer: spacer
        received: main.received
        group: main.group
        radius: main.custom_radius
        width: 240
        height: columnText.implicitHeight + 2

        ColumnLayout {
            id: columnText
            objectName: "columnText"
            // The column's own height: the bubble's 2 extra pixels stay below it.
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            spacing: 0
            visible: !main.contentLoading

            Chat.SenderNameHeader {
                objectName: "usernameTextContainer"
                shown: main.received && main.group && main.show_group_info
                src: main.src
                username: main.username
                clickEnabled: !main.isDeleted
                custom_margin: main.custom_margin
            }
            Chat.ReplyExternal {
                id: replyBox
                objectName: "replyBox"
                row: main
                custom_width: columnText.width
            }
            Text {
                objectName: "content"
                Layout.margins: main.custom_margin
                text: main.text
                color: ThemeManager.foreground
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight | Qt.AlignBottom
                Layout.bottomMargin: main.custom_margin - 4
                Layout.rightMargin: main.custom_margin
                MessageTimeText {
                    objectName: "messageTimeText"
                    time: main.time
                    edited: main.isEdited
                }
                DeliveryTick {
                    objectName: "messageFlag"
                    flag: main.flag
                    visible: !main.received
                    Layout.preferredWidth: 14
                    Layout.preferredHeight: 11
                    Layout.alignment: Qt.AlignBottom | Qt.AlignLeft
                    Layout.bottomMargin: 1
                }
            }
        }
        Chat.LoadingShimmer {
            objectName: "loadingEffect"
            loading: main.contentLoading
        }
    }
}
