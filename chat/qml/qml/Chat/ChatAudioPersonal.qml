import QtQuick
import QtQuick.Layouts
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

    property bool contentLoading: false
    property string reply_text: "Test"
    property string reply_user: "Jane Roe"
    property string fileName: ""
    property int fileState: Message.Missing
    property real transferProgress: 0.0
    property string fileDate: ""
    property int flag: 0
    readonly property bool fileLocalAvailable: fileState === Message.Available || fileState === Message.Uploading
    readonly property bool fileTransferInProgress: fileState === Message.Downloading || fileState === Message.Uploading
    readonly property bool needsUpload: fileLocalAvailable && fileDate === ""
    readonly property bool needsDownload: !fileLocalAvailable && fileDate !== ""
    property bool reply: false
    property bool selected: false
    property string time: "11:51"
    property string date: ""
    property int duration: 0
    property int position: 0
    property bool isPlaying: false
    property var waveformValues: []
    property int sn: -1
    property string tag: ""
    property int src: -1
    property bool group: true
    property int custom_margin: 8
    property int custom_radius: 10
    property int padding: 6
    property int main_width: 280

    signal itemClicked(int index, bool rightButton, bool selected)
    signal replyClicked()
    signal retry()
    signal play()
    signal pause()
    signal move(int value)

    function getTime(durationInMillis) {
        return AttachmentText.getTime(durationInMillis)
    }

    width: parent ? parent.width : 0
    height: messageBubble.height + padding + dateSection.height

    DateSection {
        id: dateSection
        objectName: "dateSection"
        section: main.date
        visible: main.date !== ""
        anchors.top: parent.top
    }
    MessageRowClickArea {
        id: mainMouseArea
        objectName: "rowClickArea"
        row: main
        header: dateSection
        rowIndex: typeof index === "number" ? index : -1
    }
    FileNameTip {
        objectName: "fileNameTip"
        delay: 500
        text: main.fileName
        visible: fileView.hovered && main.fileName !== ""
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
        anchors.right: parent.right
    }
    MessageBubble {
        id: messageBubble
        objectName: "messageBubble"
        spacer: spacer
        received: false
        group: main.group
        radius: main.custom_radius
        color: ThemeManager.outgoingBubble
        width: main.main_width
        height: 70 + (main.reply ? replyBox.height + main.custom_margin : 0)

        LoadingShimmer {
            id: loadingEffect
            objectName: "loadingEffect"
            loading: main.contentLoading
        }
        ColumnLayout {
            id: columnText
            objectName: "columnText"
            anchors.fill: parent
            spacing: 0
            visible: !main.contentLoading

            ReplyPersonal {
                id: replyBox
                objectName: "quoted"
                row: main
                custom_width: columnText.width
            }
            VoiceMessageRow {
                id: fileView
                objectName: "fileView"
                color: ThemeManager.outgoingBubble
                Layout.topMargin: main.custom_margin - 5
                fileState: main.fileState
                transferProgress: main.transferProgress
                duration: main.duration
                position: main.position
                isPlaying: main.isPlaying
                waveformValues: main.waveformValues
                time: main.time
                playShown: main.fileLocalAvailable && !main.needsUpload && !main.needsDownload && !main.fileTransferInProgress
                buttonShown: main.fileTransferInProgress || main.needsUpload || main.needsDownload
                buttonInteractive: (main.needsUpload || main.needsDownload) && !main.fileTransferInProgress
                buttonIcon: main.needsUpload ? "qrc:/icons/arrow.up.svg" : "qrc:/icons/arrow.down.svg"
                seekShown: main.fileLocalAvailable
                progressColor: "#61d161"
                flagShown: true
                flag: main.flag
                custom_margin: main.custom_margin
                custom_radius: main.custom_radius
                onPlayClicked: main.play()
                onPauseClicked: main.pause()
                onMoved: (aValue) => main.move(aValue)
                onTransferClicked: {
                    if (main.needsUpload)
                        ModelManager.retryUpload(main.tag)
                    else if (main.needsDownload)
                        main.retry()
                }
            }
        }
    }
}
