import QtQuick
import QtQuick.Controls
import velkora.modelManager 1.0
import velkora.settingsManager 1.0
import velkora.stateManagerKeld 1.0
import velkora.themeManager 1.0
import velkora.types 1.0
import "../TLStyle" as TLStyle

// A received picture in the message list: a bubble of 280 on the left with the sender's avatar
// and name in group chats, the quoted message, the picture (a blank placeholder with the download
// button while the file is not here), the caption and the time. A left double click opens the
// file once it is here.
Item {
    id: main
    objectName: "ChatImageExternal"

    property string imagePath: ""
    property string imageSourceUrl: ""
    property string fileName: ""
    property int fileState: Message.Missing
    readonly property bool fileAvailable: fileState === Message.Available
    property real transferProgress: 0.0
    property bool contentLoading: false
    property string text: "Test"
    property bool reply: false
    property string reply_text: "Test"
    property string reply_user: "Jane Roe"
    // (The time label's own, not a copy handed on by a binding.)
    property string time: "11:51"
    property bool isEdited: false
    property string date: ""
    property int padding: 6
    property bool selected: false
    property int sn: -1
    property string tag: ""
    property int src: -1
    property bool group: true
    property bool show_group_info: false
    property string initial_avatar: "JR"
    property string username: "Jane Roe"
    // The row's fixed margin and corner radius (its parts are placed with their values); read by
    // the quote it holds.
    readonly property int custom_margin: 8
    readonly property int custom_radius: 10
    property string multipleSpaceTag: "<span style='white-space: pre-wrap;'>"
    property string closeTag: "</span>"

    // The picture is drawn: its file is here and was decoded. A file that cannot be decoded (or
    // that the decoder refuses for its size) is drawn as the placeholder is.
    readonly property bool pictureShown: fileAvailable && imageSourceUrl !== "" && image.status === Image.Ready
                                         && image.implicitWidth > 0 && image.implicitHeight > 0
    // The picture's proportions, which its container and the picture follow at their widths; a
    // square while it is not drawn.
    readonly property real pictureRatio: pictureShown ? image.implicitHeight / image.implicitWidth : 1

    // The row's place in the list (-1 outside one), read when it is clicked.
    function rowIndex(): int {
        return typeof index === "number" ? index : -1
    }
    signal itemClicked(int index, bool rightButton, bool selected)
    signal replyClicked()
    signal downloadFile()

    // What most rows never show is made the first time it shows, then kept (the rarest from their
    // own documents rather than from a component declared in every row): the day header, the
    // selection background, the file name's tip, the sender's avatar and name, the quote, the caption
    // (most come without one) and the loading shimmer.
    property Item dateSection: null
    property Item selection: null
    property Item fileNameTip: null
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
        if (!fileNameTip && bubbleMouseArea.containsMouse)
            fileNameTip = MessageRowParts.makeFileNameTip(main, () => bubbleMouseArea.containsMouse)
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
                objectName: "msgBodyText", x: 8, y: Qt.binding(() => imageContainer.y + imageContainer.height + 2),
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
        onDoubleClicked: (aMouse) => {
            if (aMouse.button === Qt.LeftButton && main.fileAvailable)
                ModelManager.openFile(main.imagePath)
        }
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
            Rectangle {
                id: imageContainer
                objectName: "imageContainer"
                y: main.reply && main.replyBox ? main.replyBox.y + main.replyBox.height : main.nameBottom
                width: 280
                height: width * main.pictureRatio
                radius: 10
                color: ThemeManager.incomingBubble

                MouseArea {
                    id: bubbleMouseArea
                    objectName: "bubbleMouseArea"
                    onContainsMouseChanged: main.makeShownParts()
                    // The container's size (it is at the container's origin).
                    width: 280
                    height: imageContainer.height
                    hoverEnabled: true
                    propagateComposedEvents: true
                    acceptedButtons: Qt.NoButton
                }
                Image {
                    id: image
                    objectName: "image"
                    // Centred in the container (on a whole pixel: an odd width leaves its extra
                    // pixel on the left), 5 from its top.
                    x: 140 - (Math.trunc(width) % 2 ? (width + 1) / 2 : width / 2)
                    y: 5
                    // (The icon set's blank, written out: the same in both themes.)
                    source: main.fileAvailable && main.imageSourceUrl !== "" ? main.imageSourceUrl : "qrc:/icons/null.svg"
                    // Decoded at most this wide: a large file is scaled down while it is read,
                    // never up, so its proportions stay. The item always has the picture's
                    // proportions, so stretching it draws what fitting it would; a fitting fill
                    // mode would have the reader scale a small picture up to this width.
                    sourceSize.width: 540
                    width: main.pictureShown ? Math.min(messageBubble.width - 10, implicitWidth) : 100
                    height: width * main.pictureRatio
                    fillMode: Image.Stretch
                    autoTransform: true
                    asynchronous: false
                }
                // The transfer button; it makes its own face the first time it shows.
                TransferActionButton {
                    id: transferPart
                    anchors.centerIn: parent
                    objectName: "transferButton"
                    visible: main.transferShown
                    fileState: main.fileState
                    transferProgress: main.transferProgress
                    // (The button's own arrow is the down arrow.)
                    interactive: main.fileState === Message.Missing
                    arrowMargins: 12
                    onRetryClicked: main.downloadFile()
                }
            }
            Text {
                id: messageTimeText
                objectName: "messageTimeText"
                // The time, "Edited  " before it once the message was edited: always as large as its text
                // (placed, never sized), plain, in the small muted size.
                text: (main.isEdited ? "Edited  " : "") + main.time
                font.pixelSize: 9
                color: ThemeManager.secondaryForeground
                x: columnText.width - 10 - width
                y: main.caption && main.caption.visible ? main.caption.y + main.caption.height + 4
                                       : imageContainer.y + imageContainer.height
            }
        }
    }
}
