import QtQuick
import QtQuick.Controls
import velkora.settingsManager 1.0
import velkora.stateManagerKeld 1.0
import velkora.themeManager 1.0
import velkora.zevUtility 1.0
import velkora.types 1.0
import "../TLStyle" as TLStyle
import "AttachmentText.js" as AttachmentText

// A received voice message in the message list: a bubble of 280 on the left with the sender's
// avatar and name in group chats, the quoted message, and the audio row: the play button once
// the recording is here (else the download button), the waveform seek bar, the position, the
// duration and the time. The playback state is the row's; every action leaves as a signal.
Item {
    id: main
    objectName: "ChatAudioExternal"

    property bool contentLoading
    property string reply_text: "Test"
    property string reply_user: "Jane Roe"
    property string fileName
    property int fileState: Message.Missing
    property real transferProgress
    readonly property bool fileAvailable: fileState === Message.Available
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
    property color color_avatar: "#bb3311"
    property string initial_avatar: "JR"
    property string username: "Jane Roe"
    property bool group
    property bool show_group_info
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
    // selection background, the file name's tip, the sender's avatar and name, the quote and the loading shimmer.
    property Item dateSection: null
    property Item selection: null
    property Item fileNameTip: null
    property Item avatar: null
    property Item nameHeader: null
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
        if (group && show_group_info) {
            if (!avatar)
                avatar = Qt.createComponent("VoiceSenderAvatar.qml").createObject(main, { row: main, bubble: messageBubble })
            if (!nameHeader)
                nameHeader = MessageRowParts.makeSenderNameInSlot(main, nameSlot)
        }
        if (!replyBox && reply) {
            replyBox = MessageRowParts.makeQuote(main, columnText, "ReplyExternal.qml", () => columnText.tops[1])
            replyBox.visible = Qt.binding(() => main.reply)
        }
        if (!loadingEffect && contentLoading)
            loadingEffect = MessageRowParts.makeLoadingEffect(main, messageBubble)
    }

    onDateChanged: makeShownParts()
    onSelectedChanged: makeShownParts()
    onGroupChanged: makeShownParts()
    onShow_group_infoChanged: makeShownParts()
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
        // Hangs padding - 1 below the day header (or the row's top); on the left, 70 pixels in for a
        // group chat (room for the avatar, shown or not) and 30 otherwise.
        y: (main.dateSection ? main.dateSection.y + main.dateSection.height : 0) + main.padding - 1
        x: main.group ? 70 : 30
        color: ThemeManager.incomingBubble
        radius: 10
        width: 280
        height: 70 + (main.reply && main.replyBox ? main.replyBox.height + 8 : 0)
                + (nameSlot.visible ? nameSlot.height : 0)

        // The name, the quote and the audio row placed by hand, where a column spreading them over
        // the bubble would put them (the quote is made in it the first time the message answers one).
        Item {
            id: columnText
            objectName: "columnText"
            width: 280
            visible: !main.contentLoading

            // The tops of the name, the quote and the audio row, for the parts shown, in the
            // bubble's height.
            readonly property var tops: fileView.columnTops(messageBubble.height, nameSlot.visible ? nameSlot.height : -1,
                                                            main.reply ? (main.replyBox ? main.replyBox.height : 0) : -1, 0)

            // The sender's name, in its place in the column; made the first time it shows. (The
            // name takes the place's size: laid out at its own natural width, a wrapping name
            // would change that width as it is set.)
            Item {
                id: nameSlot
                visible: main.group && main.show_group_info
                x: 8
                y: columnText.tops[0]
                width: main.nameHeader ? Math.min(main.nameHeader.implicitWidth, 264) : 0
                height: main.nameHeader ? main.nameHeader.implicitHeight : 0
            }
            VoiceMessageRow {
                id: fileView
                objectName: "fileView"
                y: columnText.tops[2]
                onHoveredChanged: main.makeShownParts()
                color: ThemeManager.incomingBubble
                holder: main
                time: "11:51"
                playShown: main.fileAvailable
                buttonShown: !main.fileAvailable
                buttonInteractive: main.fileState === Message.Missing
                seekShown: main.fileAvailable
                onTransferClicked: main.retry()
            }
        }
    }
}
