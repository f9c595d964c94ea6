import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import velkora.settingsManager 1.0
import velkora.stateManagerKeld 1.0
import velkora.themeManager 1.0
import velkora.clipboardHelper 1.0
import velkora.textWidths 1.0
import "../TLComponents" as TLComponents
import "MessageText.js" as MessageText

// A received text message in the message list: a bubble on the left as wide as its text, with
// the sender's avatar and name in group chats, the linked page's preview, the quoted message and
// the text with its time. A deleted message stays, muted, and takes no clicks.
Item {
    id: main
    objectName: "ChatMessageExternal"

    // What the text area and the time label show is held by them: the row's properties name
    // theirs rather than hand each value on by a binding of their own.
    property alias text: messageText.source
    property string reply_text: "Test"
    property string reply_user: "Jane Roe"
    property bool reply: false
    property bool selected: false
    property string time: "11:51"
    property string date: ""
    property alias searchText: messageText.searchText
    property int sn: -1
    property string tag: ""
    property int src: -1
    property int chatDBID: -1
    property bool isEdited: false
    property alias isDeleted: messageText.deleted
    property string linkWebPreview: ""
    property string titleWebPreview: ""
    property string descriptionWebPreview: ""
    property string imageUrlWebPreview: ""
    property string initial_avatar: "JR"
    property string username: "Jane Roe"
    property bool group: true
    property bool show_group_info: false
    property alias selectionTag: messageText.selectionTag
    property alias multipleSpaceTag: messageText.multipleSpaceTag
    property alias closeTag: messageText.closeTag
    property alias singleEmoji: messageText.singleEmoji
    // The bubble's margin and corner radius: constants, written out in the bindings below (a
    // read of a row property in each would be one more dependency of every binding in every row).
    readonly property int custom_margin: 8
    // (Asked once per name and text size rather than each time the text's width settles.)
    readonly property real nameRoom: TextWidths.advance(username, SettingsManager.textSize, true)
    readonly property int custom_radius: 6
    property int padding: 6

    // The row's place in the list (-1 outside one), read when it is clicked.
    function rowIndex(): int {
        return typeof index === "number" ? index : -1
    }
    signal itemClicked(int index, bool rightButton, bool selected)
    signal replyClicked()
    signal forward()

    function copy() {
        if (!clipboard)
            clipboard = Qt.createQmlObject("import velkora.clipboardHelper 1.0; ClipboardHelper {}", main, "ChatMessageExternalClipboard")
        messageText.copyMessage(clipboard, tag, chatDBID)
    }

    // What most rows never show is made the first time it shows, then kept: the day header, the
    // selection background, the sender's avatar and name, the link preview and the quote.
    property QtObject clipboard: null
    property Item dateSection: null
    property Item selection: null
    property Item avatar: null
    property Item nameHeader: null
    property Item webPreviewBox: null
    property Item replyBox: null

    // (Only once the row is complete. Made after the row's own items, the day header and the
    // selection background are stacked below them, as they would be declared; the avatar
    // overlaps none of them.)
    property bool partsReady: false

    function makeShownParts() {
        if (!partsReady)
            return
        if (!dateSection && date !== "") {
            dateSection = MessageRowParts.makeDateSection(main)
        }
        if (!selection && selected)
            selection = MessageRowParts.makeSelection(main)
        if (group && show_group_info) {
            if (!avatar)
                avatar = MessageRowParts.makeSenderAvatar(main, messageBubble)
            if (!nameHeader)
                nameHeader = MessageRowParts.makeSenderName(main, columnText)
        }
        if (!webPreviewBox && titleWebPreview !== "")
            webPreviewBox = MessageRowParts.makeWebPreview(main, columnText, false, () => columnText.nameBottom + 5)
        if (!replyBox && reply)
            replyBox = MessageRowParts.makeQuote(main, columnText, "ReplyExternal.qml", () => columnText.previewBottom + 5)
    }

    // The parts the row shows, one value for one handler (nothing before the row is complete).
    readonly property int shownParts: partsReady ? (date !== "" ? 1 : 0) | (selected ? 2 : 0) | (group && show_group_info ? 4 : 0)
                                                   | (titleWebPreview !== "" ? 8 : 0) | (reply ? 16 : 0)
                                                 : 0
    onShownPartsChanged: makeShownParts()
    Component.onCompleted: partsReady = true

    width: parent ? parent.width : 0
    height: messageBubble.height + padding + (dateSection ? dateSection.height : 0)

    MouseArea {
        id: rowClickArea
        objectName: "rowClickArea"
        // The whole row below the day header, both buttons: a right click reports the row's
        // selection (the list opens the message menu), any other click reports false.
        anchors.fill: parent
        anchors.topMargin: main.dateSection ? main.dateSection.y + main.dateSection.height : 0
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: (aMouse) => {
            if (aMouse.button === Qt.RightButton)
                main.itemClicked(main.rowIndex(), true, main.selected)
            else
                main.itemClicked(main.rowIndex(), false, false)
        }
        enabled: !main.isDeleted
    }
    Rectangle {
        id: messageBubble
        objectName: "messageBubble"
        // Hangs padding - 1 below the day header (or the row's top); on the left, 70 pixels in for a
        // group chat (room for the avatar, shown or not) and 30 otherwise.
        y: (main.dateSection ? main.dateSection.y + main.dateSection.height : 0) + main.padding - 1
        x: main.group ? 70 : 30
        radius: 6
        color: main.singleEmoji ? "transparent" : ThemeManager.incomingBubble
        // The sender name's width, shown or not, is made room for: the width its header's text
        // takes (measured alike, once per name, without the header).
        width: Math.min(0.7 * main.width, Math.max(containerMessageText.implicitWidth, main.nameRoom, 100))
               + 16
        height: columnText.implicitHeight + 2

        // Placed by hand rather than by a layout: each part below the last one shown, the text
        // and its time side by side under them.
        Item {
            id: columnText
            objectName: "columnText"
            width: parent.width
            implicitHeight: containerMessageText.y + containerMessageText.height

            readonly property real nameBottom: main.nameHeader && main.group && main.show_group_info
                                               ? main.nameHeader.y + main.nameHeader.height : 0
            readonly property real previewBottom: main.webPreviewBox && main.titleWebPreview !== ""
                                                  ? main.webPreviewBox.y + main.webPreviewBox.height : nameBottom

            Item {
                id: containerMessageText
                objectName: "containerMessageText"
                y: main.reply && main.replyBox ? main.replyBox.y + main.replyBox.height : columnText.previewBottom
                width: columnText.width
                height: Math.max(messageText.height + 6, messageTimeText.height + 2)
                // The text and its time keep 5 pixels apart, as in a sent bubble: a right-to-left
                // line ends at the text's right edge.
                implicitWidth: messageText.naturalWidth + messageTimeText.implicitWidth + 16 + 2 + 5

                MessageTextArea {
                    id: messageText
                    objectName: "body"
                    source: "Test"
                    // The text is one emoji alone; an edit can also take a message out of the form.
                    // (A text of five or more units is never one: the test is made only for short ones.)
                    singleEmoji: source.length <= MessageText.singleEmojiMarkupLength && MessageText.isSingleEmoji(source)
                    x: 8
                    y: 2
                    fitWidth: containerMessageText.width - messageTimeText.width - 16 - 2 - 5
                }
                Text {
                    id: messageTimeText
                    objectName: "messageTimeText"
                    // The time, "Edited  " before it once the message was edited: always as large as its text
                    // (placed, never sized), plain, in the small muted size.
                    text: (main.isEdited ? "Edited  " : "") + main.time
                    font.pixelSize: 9
                    color: ThemeManager.secondaryForeground
                    x: containerMessageText.width - width - 8 - 2
                    y: containerMessageText.height - height - 2
                }
            }
        }
    }
}
