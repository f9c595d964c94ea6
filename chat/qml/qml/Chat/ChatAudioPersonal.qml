import QtQuick
import QtQuick.Controls
import velkora.modelManager 1.0
import velkora.settingsManager 1.0
import velkora.themeManager 1.0
import velkora.types 1.0
import "../TLStyle" as TLStyle
import "../TLComponents" as TLComponents
import "AttachmentText.js" as AttachmentText

// A sent voice message in the message list: a bubble of 280 on the right with the quoted message
// and the audio row, whose time carries the delivery tick. The recording plays once it has
// reached the server; before that its button offers the upload again (the seek bar shows, the
// play button does not), and a recording on the server but not here offers the download.
Item {
    id: main
    objectName: "ChatAudioPersonal"

    property bool contentLoading
    property string reply_text: "Test"
    property string reply_user: "Jane Roe"
    property string fileName
    property int fileState: Message.Missing
    property real transferProgress
    property string fileDate
    property int flag
    readonly property bool fileLocalAvailable: fileState === Message.Available || fileState === Message.Uploading
    readonly property bool fileTransferInProgress: fileState === Message.Downloading || fileState === Message.Uploading
    readonly property bool needsUpload: fileLocalAvailable && fileDate === ""
    readonly property bool needsDownload: !fileLocalAvailable && fileDate !== ""
    property bool reply
    property bool selected
    // (The time label's own, not a copy handed on by a binding.)
    property alias time: fileView.time
    property string date
    property int duration
    property int position
    property bool isPlaying
    // (None until the list hands one on: the seek bar then draws its flat line.)
    property var waveformValues
    property int sn: -1
    property string tag
    property int src: -1
    property bool group: true
    // The row's fixed margin and corner radius (its parts are placed with their values); read by
    // the quote it holds.
    readonly property int custom_margin: 8
    readonly property int custom_radius: 10
    property int padding: 6
    readonly property int main_width: 280

    // The row's place in the list (-1 outside one), read when it is clicked.
    function rowIndex(): int {
        return typeof index === "number" ? index : -1
    }
    signal itemClicked(int index, bool rightButton, bool selected)
    signal replyClicked()
    signal retry()
    signal play()
    signal pause()
    signal move(int value)

    function getTime(durationInMillis) {
        return AttachmentText.getTime(durationInMillis)
    }

    // What most rows never show is made the first time it shows, then kept: the day header, the
    // selection background, the file name's tip, the quote and the loading shimmer.
    property Item dateSection: null
    property Item selection: null
    property Item fileNameTip: null
    property Item replyBox: null
    property Item loadingEffect: null
    // (Made as the properties that show them first take their values, and when they change
    // later. The day header and the selection background stack below the row's own items by
    // their z; the name and the quote are made in the slots that keep their places in the
    // bubble's column.)

    // The parts a row almost never shows (the day header, at the row's top, the selection
    // background, the loading shimmer, the file name's tip) come from their own documents when
    // they first show, not from a component declared in every row.
    function makeShownParts() {
        if (!dateSection && date !== "")
            dateSection = MessageRowParts.makeDateSection(main)
        if (!selection && selected)
            selection = MessageRowParts.makeSelection(main)
        if (!fileNameTip && fileView.hovered)
            fileNameTip = MessageRowParts.makeFileNameTip(main, () => fileView.hovered)
        if (!replyBox && reply) {
            replyBox = MessageRowParts.makeQuote(main, columnText, "ReplyPersonal.qml", () => columnText.tops[1])
            replyBox.visible = Qt.binding(() => main.reply)
        }
        if (!loadingEffect && contentLoading)
            loadingEffect = MessageRowParts.makeLoadingEffect(main, messageBubble)
    }

    onDateChanged: makeShownParts()
    onSelectedChanged: makeShownParts()
    onReplyChanged: makeShownParts()
    onContentLoadingChanged: makeShownParts()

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
        height: 70 + (main.reply && main.replyBox ? main.replyBox.height + 8 : 0)

        // The quote and the audio row placed by hand, where a column spreading them over the bubble
        // would put them (the quote is made in it the first time the message answers one).
        Item {
            id: columnText
            objectName: "columnText"
            width: 280
            visible: !main.contentLoading

            // The tops of the quote and the audio row (3 below its box's top), for the parts shown,
            // in the bubble's height.
            readonly property var tops: fileView.columnTops(messageBubble.height, -1,
                                                            main.reply ? (main.replyBox ? main.replyBox.height : 0) : -1, 3)

            VoiceMessageRow {
                id: fileView
                objectName: "fileView"
                onHoveredChanged: main.makeShownParts()
                color: ThemeManager.outgoingBubble
                y: columnText.tops[2]
                holder: main
                time: "11:51"
                playShown: main.fileLocalAvailable && !main.needsUpload && !main.needsDownload && !main.fileTransferInProgress
                buttonShown: main.fileTransferInProgress || main.needsUpload || main.needsDownload
                buttonInteractive: (main.needsUpload || main.needsDownload) && !main.fileTransferInProgress
                buttonIcon: main.needsUpload ? "qrc:/icons/arrow.up.svg" : "qrc:/icons/arrow.down.svg"
                seekShown: main.fileLocalAvailable
                progressColor: "#61d161"
                tick: messageFlag
                onTransferClicked: {
                    if (main.needsUpload)
                        ModelManager.retryUpload(main.tag)
                    else if (main.needsDownload)
                        main.retry()
                }

                // The tick stands last in the audio row's info line, right of the time.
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
                    parent: fileView.infoLine
                    x: parent.width - width
                    y: Math.round((parent.height - 1 - height) / 2)
                    width: 14
                    height: 11
                }
            }
        }
    }
}
