import QtQuick
import QtQuick.Controls
import velkora.modelManager 1.0
import velkora.settingsManager 1.0
import velkora.stateManagerKeld 1.0
import velkora.themeManager 1.0
import velkora.types 1.0
import "../TLStyle" as TLStyle
import "AttachmentText.js" as AttachmentText

// A received file in the message list: a bubble of 280 on the left with the sender's avatar and
// name in group chats, the quoted message, the file's tile in its type's colour (with the
// download button while the file is not here), the caption and the time. The list decides what
// a click on the tile does (download, open, nothing) from the row's state.
Item {
    id: main
    objectName: "ChatFileExternal"

    property bool contentLoading: false
    property string filePath: ""
    property int fileState: Message.Missing
    readonly property bool fileAvailable: fileState === Message.Available
    property real transferProgress: 0.0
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
    property int sn: -1
    property string tag: ""
    property int src: -1
    property string initial_avatar: "JR"
    property string username: "Jane Roe"
    property bool group: true
    property bool show_group_info: false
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
    // selection background, the sender's avatar and name, the quote, the caption
    // (most come without one) and the loading shimmer.
    property Item dateSection: null
    property Item selection: null
    property Item avatar: null
    property Item nameHeader: null
    property Item replyBox: null
    property Item caption: null
    property Item loadingEffect: null
    // The foot of the sender's name where it shows, else the column's top.
    readonly property real nameBottom: group && show_group_info && nameHeader ? nameHeader.y + nameHeader.height : 0
    // The transfer button shows (it is made the first time it does: most rows' files are here).
    readonly property bool transferShown: !fileAvailable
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
        if (group && show_group_info) {
            if (!avatar)
                avatar = MessageRowParts.makeSenderAvatar(main, messageBubble)
            if (!nameHeader)
                nameHeader = nameHeaderPart.createObject(columnText)
        }
        if (!replyBox && reply)
            replyBox = MessageRowParts.makeQuote(main, columnText, "ReplyExternal.qml", () => main.nameBottom + 5)
        if (!caption && text !== "")
            caption = Qt.createComponent("MediaCaption.qml").createObject(columnText, {
                objectName: "msgBodyText", x: 8, y: Qt.binding(() => fileView.y + fileView.height + 2),
                width: Qt.binding(() => columnText.width - 16), source: Qt.binding(() => main.text),
                multipleSpaceTag: Qt.binding(() => main.multipleSpaceTag), closeTag: Qt.binding(() => main.closeTag) })
        if (!loadingEffect && contentLoading)
            loadingEffect = MessageRowParts.makeLoadingEffect(main, messageBubble)
    }

    // The parts the row shows, one value for one handler (nothing before the row is complete).
    readonly property int shownParts: partsReady ? (date !== "" ? 1 : 0) | (selected ? 2 : 0)
                                                   | (group && show_group_info ? 4 : 0) | (reply ? 8 : 0)
                                                   | (text !== "" ? 16 : 0) | (contentLoading ? 32 : 0)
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
        // Hangs padding - 1 below the day header (or the row's top); on the left, 70 pixels in for a
        // group chat (room for the avatar, shown or not) and 30 otherwise.
        y: (main.dateSection ? main.dateSection.y + main.dateSection.height : 0) + main.padding - 1
        x: main.group ? 70 : 30
        color: ThemeManager.incomingBubble
        radius: 10
        width: 280
        height: columnText.implicitHeight + 2

        // Placed by hand rather than by a layout: each part below the last one shown, the time
        // at the bottom right.
        Item {
            id: columnText
            objectName: "columnText"
            // At the bubble's origin, as wide as its fixed width.
            width: 280
            implicitHeight: messageTimeText.y + messageTimeText.height + 6
            visible: !main.contentLoading

            Component {
                id: nameHeaderPart
                SenderNameHeader {
                    objectName: "usernameTextContainer"
                    shown: main.group && main.show_group_info
                    src: main.src
                    username: main.username
                    custom_margin: 8
                    x: 8
                    y: 4
                    // The bubble's fixed width rather than the column's, which is known only once
                    // anchored: a wrapping name first laid out at no width would change its natural
                    // width while its own width is set.
                    width: Math.min(implicitWidth, messageBubble.width - 16)
                    height: implicitHeight
                }
            }
            FileTile {
                id: fileView
                objectName: "fileView"
                x: 4
                y: (main.reply && main.replyBox ? main.replyBox.y + main.replyBox.height : main.nameBottom) + 4
                color: main.file.color
                fileName: main.fileName
                sizeText: AttachmentText.formatBytes(main.fileSize)
                icon: main.file.icon
                transferButton: transferPart
                onTileClicked: (aButton) => {
                    if (aButton === Qt.RightButton)
                        main.itemClicked(main.rowIndex(), true, main.selected)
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
                // (The button's own arrow is the down arrow.)
                fileState: main.fileState
                transferProgress: main.transferProgress
                interactive: main.fileState === Message.Missing
                onRetryClicked: main.fileClicked()
            }
            Text {
                id: messageTimeText
                objectName: "messageTimeText"
                // The time, always as large as its text (placed, never sized), plain, in the small muted size.
                text: main.time
                font.pixelSize: 9
                color: ThemeManager.secondaryForeground
                x: columnText.width - 10 - width
                y: main.caption && main.caption.visible ? main.caption.y + main.caption.height + 4
                                       : fileView.y + fileView.height
            }
        }
    }
}
