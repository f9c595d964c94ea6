import QtQuick
import QtQuick.Controls
import velkora.settingsManager 1.0
import velkora.themeManager 1.0
import velkora.clipboardHelper 1.0
import "MessageText.js" as MessageText

// A sent text message in the message list: a bubble on the right as wide as its text, with the
// linked page's preview, the quoted message and the text with its time and delivery tick. A
// deleted message stays, muted, and takes no clicks.
Item {
    id: main
    objectName: "ChatMessagePersonal"

    // What the text area and the time label show is held by them: the row's properties name
    // theirs rather than hand each value on by a binding of their own.
    property alias text: messageText.source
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
    property alias isDeleted: messageText.deleted
    property string date: ""
    property alias searchText: messageText.searchText
    property int flag: 0
    property int sn: -1
    property string tag: ""
    property int src: -1
    property int chatDBID: -1
    // The settings page's sample sits flush under what is above it.
    property int padding: 0
    property bool group: true
    property alias singleEmoji: messageText.singleEmoji
    property alias selectionTag: messageText.selectionTag
    property alias multipleSpaceTag: messageText.multipleSpaceTag
    property alias closeTag: messageText.closeTag
    // The bubble's margin and corner radius: constants, written out in the bindings below (a
    // read of a row property in each would be one more dependency of every binding in every row).
    readonly property int custom_margin: 8
    readonly property int custom_radius: 6

    // The row's place in the list (-1 outside one), read when it is clicked.
    function rowIndex(): int {
        return typeof index === "number" ? index : -1
    }
    signal itemClicked(int index, bool rightButton, bool selected)
    signal replyClicked()
    signal forward()

    function copy() {
        if (!clipboard)
            clipboard = Qt.createQmlObject("import velkora.clipboardHelper 1.0; ClipboardHelper {}", main, "ChatMessagePersonalClipboard")
        messageText.copyMessage(clipboard, tag, chatDBID)
    }

    // What most rows never show is made the first time it shows, then kept: the day header, the
    // selection background, the link preview and the quote.
    property QtObject clipboard: null
    property Item dateSection: null
    property Item selection: null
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
        if (!webPreviewBox && titleWebPreview !== "")
            webPreviewBox = MessageRowParts.makeWebPreview(main, columnText, true, () => 5)
        if (!replyBox && reply)
            replyBox = MessageRowParts.makeQuote(main, columnText, "ReplyPersonal.qml", () => columnText.previewBottom + 5)
    }

    // The parts the row shows, one value for one handler (nothing before the row is complete).
    readonly property int shownParts: partsReady ? (date !== "" ? 1 : 0) | (selected ? 2 : 0) | (titleWebPreview !== "" ? 4 : 0)
                                                   | (reply ? 8 : 0)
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
        // Hangs padding - 1 below the day header (or the row's top); on the right, 50 pixels in for a
        // group chat and 30 otherwise.
        y: (main.dateSection ? main.dateSection.y + main.dateSection.height : 0) + main.padding - 1
        x: main.width - width - (main.group ? 50 : 30)
        radius: 6
        color: main.singleEmoji ? "transparent" : ThemeManager.outgoingBubble
        width: Math.min(0.7 * main.width, Math.max(containerMessageText.implicitWidth, 100)) + 16
        height: columnText.implicitHeight + 2

        // Placed by hand rather than by a layout: each part below the last one shown, the text
        // and its time and tick side by side under them.
        Item {
            id: columnText
            objectName: "columnText"
            width: parent.width
            implicitHeight: containerMessageText.y + containerMessageText.height

            readonly property real previewBottom: main.webPreviewBox && main.titleWebPreview !== ""
                                                  ? main.webPreviewBox.y + main.webPreviewBox.height : 0

            Item {
                id: containerMessageText
                objectName: "containerMessageText"

                // The time with the tick after it, at the bottom right; the tick sits a pixel
                // above the bottom of the pair.
                readonly property bool ticked: !main.isDeleted
                readonly property real stampWidth: messageTimeText.width + (ticked ? 5 + messageFlag.width : 0)
                readonly property real stampHeight: ticked ? Math.max(messageTimeText.height, messageFlag.height + 1)
                                                                        : messageTimeText.height
                readonly property real stampX: width - stampWidth - 8
                readonly property real stampY: height - stampHeight - 2

                y: main.reply && main.replyBox ? main.replyBox.y + main.replyBox.height : columnText.previewBottom
                width: columnText.width
                height: Math.max(messageText.height + 6, stampHeight + 2)
                implicitWidth: messageText.naturalWidth + stampWidth + 16 + 2 + 5

                MessageTextArea {
                    id: messageText
                    objectName: "body"
                    source: "Test"
                    // The text is one emoji alone; an edit can also take a message out of the form.
                    // (A text of five or more units is never one: the test is made only for short ones.)
                    singleEmoji: source.length <= MessageText.singleEmojiMarkupLength && MessageText.isSingleEmoji(source)
                    x: 8
                    y: 2
                    fitWidth: containerMessageText.stampX - 5 - 2 - 8
                }
                Text {
                    id: messageTimeText
                    objectName: "messageTimeText"
                    // The time, "Edited  " before it once the message was edited: always as large as its text
                    // (placed, never sized), plain, in the small muted size.
                    text: (main.isEdited ? "Edited  " : "") + main.time
                    font.pixelSize: 9
                    color: ThemeManager.secondaryForeground
                    x: containerMessageText.stampX
                    y: containerMessageText.stampY + Math.round((containerMessageText.stampHeight - height) / 2)
                }
                Image {
                    id: messageFlag
                    objectName: "messageFlag"
                    // The delivery tick by the message's flag, as the chats list shows it too: read or delivered,
                    // each with or without the attachment fetched, sent, and anything else as not sent yet. (A
                    // plain image rather than an item of its own: one object and one binding fewer in every row.)
                    source: main.flag === 0 ? "qrc:/icons/flag_read_downloaded"
                          : main.flag === 1 ? "qrc:/icons/flag_read"
                          : main.flag === 2 ? "qrc:/icons/flag_downloaded"
                          : main.flag === 3 ? "qrc:/icons/flag_delivered"
                          : main.flag === 4 ? "qrc:/icons/flag_sent"
                          : "qrc:/icons/flag_to_send"
                    fillMode: Image.PreserveAspectFit
                    visible: containerMessageText.ticked
                    x: containerMessageText.stampX + messageTimeText.width + 5
                    y: containerMessageText.stampY + containerMessageText.stampHeight - height - 1
                    width: 14
                    height: 11
                }
            }
        }
    }
}
