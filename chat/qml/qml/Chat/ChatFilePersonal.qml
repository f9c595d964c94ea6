import QtQuick
import QtQuick.Controls
import velkora.modelManager 1.0
import velkora.settingsManager 1.0
import velkora.stateManagerKeld 1.0
import velkora.themeManager 1.0
import velkora.types 1.0
import "../TLStyle" as TLStyle
import "AttachmentText.js" as AttachmentText

// A sent file in the message list: a bubble of 280 on the right with the quoted message, the
// file's tile on the bubble's own colour, the caption, and the time with the delivery tick. The
// tile's button offers the upload again while the file here has not reached the server (a left
// click on the tile retries it too, also while an upload runs, the way out of an upload left
// hanging), and the download while the server has it and this computer does not.
Item {
    id: main
    objectName: "ChatFilePersonal"

    property bool contentLoading: false
    property string filePath: ""
    property int fileState: Message.Missing
    property string fileDate: ""
    readonly property bool fileLocalAvailable: fileState === Message.Available || fileState === Message.Uploading
    readonly property bool fileTransferInProgress: fileState === Message.Downloading || fileState === Message.Uploading
    property real transferProgress: 0.0
    readonly property bool needsUpload: fileLocalAvailable && fileDate === ""
    readonly property bool needsDownload: !fileLocalAvailable && fileDate !== ""
    // The type's icon and the tile's colour in the theme shown, by the path's extension (the text
    // after its last dot, the whole path without one; case counts).
    readonly property var file: TLStyle.TLUtility.getIconFromExtension(filePath.split(".").pop())
    property string text: "Test"
    property string fileName: "File"
    property int fileSize: 0
    property string reply_text: "Test"
    property string reply_user: "Jane Roe"
    property bool reply: false
    property bool selected: false
    // (The time label's own, not a copy handed on by a binding.)
    property string time: "11:51"
    property string date: ""
    property int flag: 0
    property int sn: -1
    property string tag: ""
    property int src: -1
    property bool group: true
    // The row's fixed margin and corner radius (its parts are placed with their values); read by
    // the quote it holds.
    readonly property int custom_margin: 8
    readonly property int custom_radius: 10
    property int padding: 6
    property string multipleSpaceTag: "<span style='white-space: pre-wrap;'>"
    property string closeTag: "</span>"
    readonly property int main_width: 280

    // The row's place in the list (-1 outside one), read when it is clicked.
    function rowIndex(): int {
        return typeof index === "number" ? index : -1
    }
    signal itemClicked(int index, bool rightButton, bool selected)
    signal replyClicked()
    signal fileClicked()

    function formatBytes(aBytes) {
        return AttachmentText.formatBytes(aBytes)
    }

    // What most rows never show is made the first time it shows, then kept (the rarest from their
    // own documents rather than from a component declared in every row): the day header, the
    // selection background, the quote, the caption
    // (most come without one) and the loading shimmer.
    property Item dateSection: null
    property Item selection: null
    property Item replyBox: null
    property Item caption: null
    property Item loadingEffect: null
    // The transfer button shows (it is made the first time it does: most rows' files are here).
    readonly property bool transferShown: fileTransferInProgress || needsUpload || needsDownload
    // (Only once the row is complete. Made after the row's own items, the day header and the
    // selection background are stacked below them, as they would be declared.)
    property bool partsReady: false

    function makeShownParts() {
        if (!partsReady)
            return
        if (!dateSection && date !== "")
            dateSection = MessageRowParts.makeDateSection(main)
        if (!selection && selected)
            selection = MessageRowParts.makeSelection(main)
        if (!replyBox && reply)
            replyBox = MessageRowParts.makeQuoteIn(main, columnText, columnText, "ReplyPersonal.qml", { x: 8, y: 5 })
        if (!caption && text !== "")
            caption = Qt.createComponent("MediaCaption.qml").createObject(columnText, {
                objectName: "msgBodyText", x: 8, y: Qt.binding(() => fileView.y + fileView.height + 2),
                width: Qt.binding(() => columnText.width - 16), source: Qt.binding(() => main.text),
                multipleSpaceTag: Qt.binding(() => main.multipleSpaceTag), closeTag: Qt.binding(() => main.closeTag) })
        if (!loadingEffect && contentLoading)
            loadingEffect = MessageRowParts.makeLoadingEffect(main, messageBubble, 0.07)
    }

    // The parts the row shows, one value for one handler (nothing before the row is complete).
    readonly property int shownParts: partsReady ? (date !== "" ? 1 : 0) | (selected ? 2 : 0) | (reply ? 4 : 0)
                                                   | (text !== "" ? 8 : 0) | (contentLoading ? 16 : 0)
                                                 : 0
    onShownPartsChanged: makeShownParts()
    Component.onCompleted: partsReady = true

    width: parent ? parent.width : 0
    height: messageBubble.height + padding + (dateSection ? dateSection.height : 0)

    MouseArea {
        id: mainMouseArea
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
        onDoubleClicked: main.fileClicked()
    }
    Rectangle {
        id: messageBubble
        objectName: "messageBubble"
        // Hangs padding - 1 below the day header (or the row's top); on the right, 50 pixels in for a
        // group chat and 30 otherwise.
        y: (main.dateSection ? main.dateSection.y + main.dateSection.height : 0) + main.padding - 1
        x: main.width - width - (main.group ? 50 : 30)
        color: ThemeManager.outgoingBubble
        radius: 10
        width: 280
        height: columnText.implicitHeight + 2

        // Placed by hand rather than by a layout: each part below the last one shown, the time
        // and tick at the bottom right.
        Item {
            id: columnText
            objectName: "columnText"
            // At the bubble's origin, as wide as its fixed width.
            width: 280
            implicitHeight: messageFlag.y + 16
            visible: !main.contentLoading

            FileTile {
                id: fileView
                objectName: "fileView"
                x: 4
                y: main.reply && main.replyBox ? main.replyBox.y + main.replyBox.height : 0
                color: "transparent"
                fileName: main.fileName
                sizeText: AttachmentText.formatBytes(main.fileSize)
                icon: main.file.icon
                transferButton: transferPart
                sizeWrapMode: Text.NoWrap
                onTileClicked: (aButton) => {
                    if (aButton === Qt.RightButton)
                        main.itemClicked(main.rowIndex(), true, main.selected)
                    else if (main.needsUpload)
                        ModelManager.retryUpload(main.tag)
                    else
                        main.fileClicked()
                }
                onTileDoubleClicked: (aButton) => {
                    if (aButton === Qt.RightButton)
                        main.itemClicked(main.rowIndex(), true, main.selected)
                    else
                        main.fileClicked()
                }
            }
            // The transfer button, in the tile over its parts and under its pointer area; it makes its
            // own face the first time it shows.
            TransferActionButton {
                id: transferPart
                parent: fileView
                objectName: "transferButton"
                // (The tile is 272 by 60: 10 in from its right end, as tall as the
                // tile less 10 above and below.)
                x: 222
                y: 10
                width: 40
                height: 40
                visible: main.transferShown
                fileState: main.fileState
                transferProgress: main.transferProgress
                interactive: (main.needsUpload || main.needsDownload) && !main.fileTransferInProgress
                iconSource: main.needsUpload ? "qrc:/icons/arrow.up.svg" : "qrc:/icons/arrow.down.svg"
                onRetryClicked: {
                    if (main.needsUpload)
                        ModelManager.retryUpload(main.tag)
                    else if (main.needsDownload)
                        main.fileClicked()
                }
            }
            // The time and the tick side by side at the bottom right, on a line as tall as the
            // taller of the two (the tick 11 high with a pixel below it): the time centred on it,
            // the tick at its foot.
            Text {
                id: messageTimeText
                objectName: "messageTimeText"
                // The time, always as large as its text (placed, never sized), plain, in the small muted size.
                text: main.time
                font.pixelSize: 9
                color: ThemeManager.secondaryForeground
                x: 253 - implicitWidth
                y: messageFlag.y + 12 - Math.max(implicitHeight, 12) + Math.round((Math.max(implicitHeight, 12) - implicitHeight) / 2)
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
                x: 258
                y: (main.caption && main.caption.visible ? main.caption.y + main.caption.height + 4
                                       : fileView.y + fileView.height) + Math.max(messageTimeText.implicitHeight, 12) - 12
                width: 14
                height: 11
            }
        }
    }
}
