import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import velkora.settingsManager 1.0
import velkora.themeManager 1.0
import velkora.clipboardHelper 1.0
import "../TLStyle" as TLStyle
import "MessageText.js" as MessageText

// A sent text message in the message list: a bubble on the right as wide as its text, with the
// linked page's preview, the quoted message and the text with its time and delivery tick. A
// deleted message stays, muted, and takes no clicks.
Item {
    id: main
    objectName: "ChatMessagePersonal"

    property string text: "Test"
    property bool reply: false
    property string reply_text: "Test"
    property string reply_user: "Jane Roe"
    property string linkWebPreview: ""
    property string titleWebPreview: ""
    property string descriptionWebPreview: ""
    property string imageUrlWebPreview: ""
    property bool selected: false
    property string time: "11:51"
    property bool isEdited: false
    property bool isDeleted: false
    property string date: ""
    property string searchText: ""
    property int flag: 0
    property int sn: -1
    property string tag: ""
    property int src: -1
    property int chatDBID: -1
    // The settings page's sample sits flush under what is above it.
    property int padding: 0
    property bool group: true
    property bool singleEmoji: false
    property string selectionTag: "<span style='background-color: orange'>"
    property string multipleSpaceTag: "<span style='white-space: pre-wrap;'>"
    property string closeTag: "</span>"
    property int custom_margin: 8
    property int custom_radius: 6

    signal itemClicked(int index, bool rightButton, bool selected)
    signal replyClicked()
    signal forward()

    function copy() {
        messageText.copyMessage(clipboard, tag, chatDBID)
    }

    // An edit can also take a message out of the single-emoji form.
    onTextChanged: singleEmoji = MessageText.isSingleEmoji(text)
    Component.onCompleted: singleEmoji = MessageText.isSingleEmoji(text)

    width: parent ? parent.width : 0
    height: messageBubble.height + padding + dateSection.height

    ClipboardHelper {
        id: clipboard
    }
    DateSection {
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
        rowIndex: typeof index === "number" ? index : -1
        enabled: !main.isDeleted
    }
    MessageSelection {
        objectName: "selection"
        header: dateSection
        selected: main.selected
    }
    MessageSpacer {
        id: spacer
        objectName: "spacer"
        header: dateSection
        padding: main.padding
    }
    MessageBubble {
        id: messageBubble
        objectName: "messageBubble"
        spacer: spacer
        received: false
        group: main.group
        radius: main.custom_radius
        color: main.singleEmoji ? "transparent" : ThemeManager.outgoingBubble
        width: Math.min(0.7 * main.width, Math.max(containerMessageText.implicitWidth, 100)) + 2 * main.custom_margin
        height: columnText.implicitHeight + 2

        ColumnLayout {
            id: columnText
            objectName: "columnText"
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            spacing: 0

            WebPreviewMessage {
                id: webPreviewBox
                objectName: "webPreviewBox"
                custom_width: columnText.width
                title: main.titleWebPreview
                description: main.descriptionWebPreview
                imageUrl: main.imageUrlWebPreview
                personal: true
                visible: main.titleWebPreview !== ""
                onItemClicked: TLStyle.TLUtility.openLink(main.linkWebPreview)
            }
            ReplyPersonal {
                id: replyBox
                objectName: "quoted"
                row: main
                custom_width: columnText.width
            }
            RowLayout {
                id: containerMessageText
                objectName: "containerMessageText"
                Layout.preferredWidth: columnText.width - 2 * main.custom_margin

                MessageTextArea {
                    id: messageText
                    objectName: "body"
                    source: main.text
                    searchText: main.searchText
                    selectionTag: main.selectionTag
                    multipleSpaceTag: main.multipleSpaceTag
                    closeTag: main.closeTag
                    singleEmoji: main.singleEmoji
                    deleted: main.isDeleted
                    Layout.fillWidth: true
                    Layout.leftMargin: main.custom_margin
                    Layout.rightMargin: main.custom_margin / 4
                    Layout.topMargin: main.custom_margin / 4
                    Layout.bottomMargin: main.custom_margin / 2
                }
                RowLayout {
                    Layout.alignment: Qt.AlignBottom | Qt.AlignRight
                    Layout.bottomMargin: main.custom_margin / 4
                    Layout.rightMargin: main.custom_margin

                    MessageTimeText {
                        id: messageTimeText
                        objectName: "messageTimeText"
                        time: main.time
                        edited: main.isEdited
                        Layout.alignment: Qt.AlignVCenter
                    }
                    DeliveryTick {
                        objectName: "messageFlag"
                        flag: main.flag
                        visible: !main.isDeleted
                    }
                }
            }
        }
    }
}
